// The eject routines the program never calls: their routing, tries, delays and boxes, over the
// recording hook and the testbed's drives.
#include <gmock/gmock.h>

#include "links/usb/EjectUsb.h"
#include "links_usb/UsbFixture.h"
#include "platform/Clock.h"
#include "support/RecordingDialogs.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::RecordingDialogs;
using usbtest::str;
using Box = RecordingDialogs::Box;

const char* const kStickMount = "/media/user/MY STICK/";
// Lock, dismount and unlock act on the volume, allow and eject on the whole disk. The unlock comes
// last, so the volume stays locked until the medium is out.
const std::vector<std::string> kStickMediumOut = {"lock /dev/sdb1", "dismount /media/user/MY STICK/", "allow /dev/sdb",
                                                  "eject /dev/sdb", "unlock /dev/sdb1"};

TEST(EjectRoute, ByHotplugFlags) {
  struct Case {
    bool mediaRemovable, mediaHotplug, deviceHotplug, deviceOnly;
    EjectRoute route;
  };
  // With a hotplug device, a removable medium goes first unless deviceOnly is set; otherwise the
  // device goes at once. Without one, both media flags together lead to the disk, a removable
  // medium alone to mediaOnly, and a medium that is not removable is internal.
  for (Case c : {Case{true, false, true, false, EjectRoute::mediaThenDevice},
                 Case{true, true, true, false, EjectRoute::mediaThenDevice},
                 Case{true, false, true, true, EjectRoute::device}, Case{false, false, true, false, EjectRoute::device},
                 Case{true, true, false, false, EjectRoute::disk}, Case{true, true, false, true, EjectRoute::disk},
                 Case{true, false, false, false, EjectRoute::mediaOnly},
                 Case{false, true, false, false, EjectRoute::internal},
                 Case{false, false, false, true, EjectRoute::internal}}) {
    HotplugInfo info{c.mediaRemovable, c.mediaHotplug, c.deviceHotplug};
    EXPECT_EQ(routeEject(info, c.deviceOnly), c.route)
        << c.mediaRemovable << c.mediaHotplug << c.deviceHotplug << c.deviceOnly;
  }
}

// Runs the routines on a virtual clock, so that their delays cost no real time and can be added up
// exactly. TearDown takes the clock out again before the member is destroyed.
class EjectRoutines : public usbtest::UsbFixture {
 protected:
  void SetUp() override {
    addAllDrives();
    platform::setClock(&clock);
  }
  void TearDown() override { platform::setClock(nullptr); }

  platform::VirtualClock clock;
  RecordingDialogs dialogs;
};

TEST_F(EjectRoutines, EachDriveTakesItsRoute) {
  struct Case {
    const char* root;
    bool deviceOnly;
    bool result;
    std::vector<std::string> calls;
    std::vector<RecordingDialogs::Shown> boxes;
  };
  const RecordingDialogs::Shown safe{Box::Information, str("Le matériel peut-être retiré en toute sécurité !")};
  std::vector<std::string> discOut = {"lock /dev/sr0", "dismount /media/user/DISC/", "allow-cd /dev/sr0",
                                      "eject /dev/sr0", "unlock /dev/sr0"};
  // Only the routes that open a medium report success in a box; ejecting the device does so
  // silently. An internal disk gets a warning, while an unknown root just returns false.
  for (const Case& c :
       {Case{kStickMount, false, true, kStickMediumOut, {safe}},
        Case{kStickMount, true, true, {"eject-device /dev/sdb"}, {}},
        Case{"/media/user/BACKUP/", false, true, {"eject-device /dev/sdc"}, {}},
        Case{"/media/user/DISC/", false, true, discOut, {{Box::Information, str("Le lecteur est ouvert !")}}},
        Case{"/", false, false, {}, {{Box::Warning, str("Il est impossible d'éjecter un périphérique interne !")}}},
        Case{"/media/user/GONE/", false, false, {}, {}}}) {
    SCOPED_TRACE(c.root);
    removal.calls.clear();
    // A recorder of its own for each case keeps the boxes of earlier cases out of the comparison.
    RecordingDialogs boxes;
    EXPECT_EQ(Eject_USB(str(c.root), 3, 100, true, c.deviceOnly), c.result);
    EXPECT_EQ(removal.calls, c.calls);
    EXPECT_EQ(boxes.shown(), c.boxes);
  }
}

TEST_F(EjectRoutines, AMediumThatStaysInUseFallsBackToTheDeviceAfterItsTries) {
  // A count of -1 makes the step fail each time, a count of 2 only the first two times, so the
  // third eject-device succeeds.
  removal.failures["dismount"] = -1;
  removal.failures["eject-device"] = 2;
  EXPECT_TRUE(Eject_DevHotPlugMedia(str(kStickMount), 3, 500, true, false));
  // A failed dismount skips allow and eject but still unlocks the volume.
  std::vector<std::string> mediumTry = {"lock /dev/sdb1", "dismount /media/user/MY STICK/", "unlock /dev/sdb1"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), mediumTry.begin(), mediumTry.end());
  for (int i = 0; i < 3; ++i) expected.push_back("eject-device /dev/sdb");
  EXPECT_EQ(removal.calls, expected);
  // A wait follows each failed try, the last one on the medium included: three there and two on
  // the device make 5 x 500 = 2500 ms.
  EXPECT_EQ(clock.monotonicMs(), 5u * 500u);
  EXPECT_THAT(dialogs.shown(), IsEmpty());
}

TEST_F(EjectRoutines, AMediumOnlyEjectThatFailsWarnsWhenInteractive) {
  removal.failures["lock"] = -1;
  EXPECT_FALSE(Eject_DevHotPlugMedia(str(kStickMount), 2, 250, false, true));
  EXPECT_THAT(dialogs.shown(), IsEmpty());
  EXPECT_FALSE(Eject_DevHotPlugMedia(str(kStickMount), 2, 250, true, true));
  EXPECT_THAT(dialogs.texts(Box::Warning),
              ElementsAre(str("Le lecteur est en cours d'utilisation par un autre processus !")));
  // Two calls of two tries each. A lock that was not obtained is followed by no unlock.
  EXPECT_EQ(removal.calls, std::vector<std::string>(4, "lock /dev/sdb1"));
  // The wait after the final failed try counts too, hence four and not two.
  EXPECT_EQ(clock.monotonicMs(), 4u * 250u);
}

TEST_F(EjectRoutines, RemovingTheDiskOnlyTellsTheUserWhenInteractive) {
  // The fourth argument is the interactive one: both calls remove the disk, but only the first
  // shows a box.
  EXPECT_TRUE(Eject_DevHotPlug(str(kStickMount), 1, 0, true, true));
  EXPECT_TRUE(Eject_DevHotPlug(str(kStickMount), 1, 0, false, true));
  EXPECT_EQ(removal.calls, std::vector<std::string>(2, "remove-disk /dev/sdb"));
  EXPECT_EQ(dialogs.texts(Box::Information).size(), 1u);
}

TEST_F(EjectRoutines, DeviceNumberDriveFindsTheDiskOfTheRightClass) {
  // Partition numbers lead to the whole disk: 8:17 is sdb1 and 8:34 is sdc2, as each sd disk takes
  // 16 minor numbers. A known number with the wrong kind finds nothing, and neither does an
  // unknown one.
  EXPECT_EQ(DeviceNumberDrive("8:17", DriveKind::removable), str("/dev/sdb"));
  EXPECT_EQ(DeviceNumberDrive("8:34", DriveKind::fixed), str("/dev/sdc"));
  EXPECT_EQ(DeviceNumberDrive("11:0", DriveKind::cdrom), str("/dev/sr0"));
  EXPECT_EQ(DeviceNumberDrive("8:17", DriveKind::cdrom), str(""));
  EXPECT_EQ(DeviceNumberDrive("9:9", DriveKind::fixed), str(""));
}

TEST_F(EjectRoutines, DriveInfoShowsTheInquiryFromTheVendorOrTheFailure) {
  // The length of 41 keeps the zeros inside the reply. The text shown starts at offset 8, where an
  // inquiry holds the vendor, and stops at the zero after the revision; its runs of blanks stay,
  // unlike in filterInquiry.
  removal.inquiryReply = {true, std::string("\0\x80\x02\x02\x1f\0\0\0Kelm    Tavrix Drive    1.00\0junk", 41), ""};
  EXPECT_TRUE(GetDriveInfo(str(kStickMount)));
  // A failed inquiry shows its error text in the same kind of box and returns false.
  removal.inquiryReply = {false, "", "Input/output error"};
  EXPECT_FALSE(GetDriveInfo(str("/media/user/DISC/")));
  EXPECT_THAT(dialogs.texts(Box::InfoBox), ElementsAre(str("Kelm    Tavrix Drive    1.00"), str("Input/output error")));
  EXPECT_EQ(removal.calls, (std::vector<std::string>{"inquiry /dev/sdb", "inquiry /dev/sr0"}));
}

}  // namespace

// The report after a good mode-2 program when the controller comes back as its USB drive and
// not as its port: info.txt is read from the root the drive list keeps with the controller's
// entry, listed after the pause, and published as the file holds it. The drive lives on a
// umockdev test bed with a mount table of the test's own; the job's port is a virtual-clock line.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "ctrlJet/local/terminal/DownloadReport.h"
#include "ctrlJet/support/TerminalJob.h"
#include "links/usb/EjectUsb.h"
#include "platform/ShellOpen.h"
#include "support/RecordingRemoval.h"
#include "support/TempFolder.h"
#include "support/UsbRecords.h"
#include "support/UsbTestbed.h"

namespace ctrljettest {
namespace {

class VolumeReport : public TerminalJob {
 protected:
  VolumeReport() : TerminalJob(2) {
    DriveSources sources;
    sources.mountInfoPath = mountInfo.string();
    sources.removal = &removal;
    setDriveSources(sources);
    platform::setShellOpenHook([this](const std::string& path) {
      opened.push_back(path);
      return true;
    });
    std::filesystem::create_directory(stick);
    testbed.add(usbtest::kControllerDrive);
  }
  ~VolumeReport() override {
    platform::setShellOpenHook(nullptr);
    setDriveSources(DriveSources{});
  }
  // The controller's volume mounted on the stick folder, or not mounted at all.
  void mountVolume(bool mounted) {
    testsupport::TempFolder::write(mountInfo, mounted ? "26 21 8:17 / " + stick.string() + " rw - vfat /dev/sdb1 rw\n" : "");
  }
  // After the restart neither the port nor anything on it comes back; the drive is there.
  DwlStatus reportWithoutPort() {
    start(0, {}, {{u"prgPath", Str((folder.path() / "prog.tvxb").u16string())}});
    job->close();
    line.device->vanish();
    Varnu::CTRLJET::makeReportMode2(*job);
    return dwlStatus().snapshot();
  }

  testsupport::TempFolder folder;
  std::filesystem::path mountInfo = folder / "mountinfo";
  std::filesystem::path stick = folder / "stick";
  usbtest::UsbTestbed testbed;
  testsupport::RecordingRemoval removal;
  std::vector<std::string> opened;
};

struct VolumeCase {
  const char* name;
  bool mountedAtFirst;  // else the volume is mounted only during the pause before the read
  bool fileThere;
  bool show;
  const char16_t* published;
  DwlOutcome outcome;
};

void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

class VolumeCases : public VolumeReport, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeCases, TheVolumesOwnReportIsPublishedAndOpenedInPlace) {
  const VolumeCase& c = GetParam();
  showReport = c.show;
  resultModeReport = !c.show;
  if (c.fileThere) testsupport::TempFolder::write(stick / "info.txt", "Kelm controller report\nResult: NO UPDATE\n");
  mountVolume(c.mountedAtFirst);
  // The drive list first gives the unmounted volume's /dev node as its root, which holds no file.
  line.onSleep([this] {
    if (dwlStatus().snapshot().dwlProgress == 1000) mountVolume(true);
  });
  const DwlStatus end = reportWithoutPort();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, c.outcome);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Programming completed"));
  EXPECT_EQ(end.dwlProgress, 1000);
  EXPECT_EQ(end.dwlInfoText, Str(c.published));
  const std::vector<std::string> inPlace{(stick / "info.txt").string()};
  EXPECT_EQ(opened, c.show && c.fileThere ? inPlace : std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(folder / "prog.txt")) << "the volume's report is not copied";
  EXPECT_TRUE(removal.calls.empty()) << "the report does not release the drive";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, VolumeCases,
    ::testing::Values(VolumeCase{"Shown", true, true, true, u"Kelm controller report\r\nResult: NO UPDATE\r\n", DwlOutcome::NoUpdate},
                      VolumeCase{"MountedDuringThePause", false, true, false,
                                 u"Kelm controller report\r\nResult: NO UPDATE\r\n", DwlOutcome::NoUpdate},
                      VolumeCase{"NoFile", true, false, true, u"", DwlOutcome::Success}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a report asked for, the volume only ends the recovery: nothing is read.
TEST_F(VolumeReport, WithoutAReportTheVolumeIsNotRead) {
  testsupport::TempFolder::write(stick / "info.txt", "Result: NO UPDATE\n");
  mountVolume(true);
  const DwlStatus end = reportWithoutPort();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlProgress, 1000);
  EXPECT_TRUE(end.dwlInfoText.empty());
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace ctrljettest

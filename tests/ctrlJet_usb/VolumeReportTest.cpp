// The report after a good mode-2 program when the controller comes back as its USB drive and
// not as its port: info.txt, in any letter case, is read at the mount point that the drive list
// keeps with the controller's entry, listed after the pause, or from the FAT volume on its /dev
// node when nothing mounted it, and published as the file holds it. The drive lives on a umockdev
// test bed, whose sdb1 node is a plain file holding the volume, with a mount table of the test's
// own; the job's port is a virtual-clock line.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "ctrlJet/local/terminal/DownloadReport.h"
#include "ctrlJet/support/TerminalJob.h"
#include "links/usb/EjectUsb.h"
#include "platform/ShellOpen.h"
#include "support/FatVolume.h"
#include "support/RecordingRemoval.h"
#include "support/TempFolder.h"
#include "support/UsbRecords.h"
#include "support/UsbTestbed.h"

namespace ctrljettest {
namespace {

const std::string kReport = "Kelm controller report\nResult: NO UPDATE\n";
const char* const BlankReason = "the info.txt on the controller's drive holds no report, only blanks";
constexpr const char16_t* kPublished = u"Kelm controller report\r\nResult: NO UPDATE\r\n";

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
  std::filesystem::path volumeNode() const { return testbed.root() / "dev" / usbtest::kControllerVolumeNode; }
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

enum class Volume { mounted, mountedDuringThePause, fatOnTheNode, noFileSystem, goneDuringThePause };

struct VolumeCase {
  const char* name;
  Volume volume;
  const char* fileName;  // nullptr: the volume holds no report
  bool show;
  const char16_t* published;
  DwlOutcome outcome;
  const char16_t* phase;
  const char* opened;  // in the test's folder; nullptr: nothing opened
  const char* reason = nullptr;  // after "Generation report error: " in the result of a failed run
  const char* report = kReport.c_str();  // what the volume's file holds
};

void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

class VolumeCases : public VolumeReport, public ::testing::WithParamInterface<VolumeCase> {
 protected:
  // A volume without the report holds another file, so that only the name tells.
  void fillVolume(const VolumeCase& c) {
    const std::string name = c.fileName ? c.fileName : "OTHER.TXT";
    if (c.volume == Volume::fatOnTheNode || c.volume == Volume::goneDuringThePause) usbtest::writeFatVolume(volumeNode(), name, c.report);
    if (c.volume == Volume::mounted || c.volume == Volume::mountedDuringThePause) testsupport::TempFolder::write(stick / name, c.report);
    mountVolume(c.volume == Volume::mounted);
    if (c.volume == Volume::goneDuringThePause) {
      line.onSleep([this] {
        if (dwlStatus().snapshot().dwlProgress == 1000) testbed.removeRecords(usbtest::kControllerDrive);
      });
    }
    if (c.volume != Volume::mountedDuringThePause) return;
    // The drive list first gives the unmounted volume's /dev node as its root, which holds no file
    // system here.
    line.onSleep([this] {
      if (dwlStatus().snapshot().dwlProgress == 1000) mountVolume(true);
    });
  }
};

TEST_P(VolumeCases, TheVolumesOwnReportIsPublished) {
  const VolumeCase& c = GetParam();
  showReport = c.show;
  resultModeReport = !c.show;
  fillVolume(c);
  const DwlStatus end = reportWithoutPort();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, c.outcome);
  EXPECT_EQ(end.dwlPhaseText, Str(c.phase));
  EXPECT_EQ(end.dwlProgress, 1000);
  EXPECT_EQ(end.dwlInfoText, Str(c.published));
  EXPECT_EQ(end.dwlResultText.toUtf8(), c.reason ? std::string("Generation report error: ") + c.reason : "");
  const std::vector<std::string> expected = c.opened ? std::vector<std::string>{(folder / c.opened).string()} : std::vector<std::string>{};
  EXPECT_EQ(opened, expected);
  const bool savedBeside = c.opened && std::string(c.opened) == "prog.txt";
  EXPECT_EQ(std::filesystem::exists(folder / "prog.txt"), savedBeside) << "only a report read from the node is saved beside the program";
  if (savedBeside) {
    EXPECT_EQ(testsupport::TempFolder::read(folder / "prog.txt"), Str(c.published).toAnsi());
  }
  EXPECT_TRUE(removal.calls.empty()) << "the report does not release the drive";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, VolumeCases,
    ::testing::Values(
        VolumeCase{"MountedAndShown", Volume::mounted, "INFO.TXT", true, kPublished, DwlOutcome::NoUpdate, u"Programming completed", "stick/INFO.TXT"},
        VolumeCase{"MountedDuringThePause", Volume::mountedDuringThePause, "info.txt", false, kPublished, DwlOutcome::NoUpdate,
                   u"Programming completed", nullptr},
        // A report asked for and not there: updated and NO UPDATE cannot be told apart.
        VolumeCase{"MountedWithoutReport", Volume::mounted, nullptr, true, u"", DwlOutcome::Failure, u"Generation report error", nullptr,
                   "the controller's drive holds no info.txt"},
        VolumeCase{"MountedBlankReport", Volume::mounted, "INFO.TXT", true, u"", DwlOutcome::Failure, u"Generation report error", nullptr,
                   BlankReason, " \r\n\t \r\n"},
        VolumeCase{"NotMountedBlankReport", Volume::fatOnTheNode, "INFO.TXT", true, u"", DwlOutcome::Failure, u"Generation report error",
                   nullptr, BlankReason, "\r\n"},
        VolumeCase{"NotMountedEmptyReport", Volume::fatOnTheNode, "INFO.TXT", true, u"", DwlOutcome::Failure, u"Generation report error",
                   nullptr, BlankReason, ""},
        VolumeCase{"NotMounted", Volume::fatOnTheNode, "INFO.TXT", false, kPublished, DwlOutcome::NoUpdate, u"Programming completed", nullptr},
        VolumeCase{"NotMountedAndShown", Volume::fatOnTheNode, "Info.txt", true, kPublished, DwlOutcome::NoUpdate, u"Programming completed",
                   "prog.txt"},
        VolumeCase{"NotMountedWithoutReport", Volume::fatOnTheNode, nullptr, true, u"", DwlOutcome::Failure, u"Generation report error",
                   nullptr, "the controller's drive holds no info.txt"},
        VolumeCase{"NoFileSystem", Volume::noFileSystem, nullptr, false, u"", DwlOutcome::Failure, u"Generation report error", nullptr,
                   "/dev/sdb1: no FAT file system on the volume"},
        VolumeCase{"GoneDuringThePause", Volume::goneDuringThePause, "INFO.TXT", false, u"", DwlOutcome::Failure,
                   u"Generation report error", nullptr, "the controller's drive left before its info.txt was read"}),
    [](const auto& info) { return std::string(info.param.name); });

// A volume that cannot be read may hold a report that says NO UPDATE: the run fails, and its
// result and the log name the device and why.
TEST_F(VolumeReport, AnUnreadableVolumeFailsTheRunWithItsDeviceAndError) {
  resultModeReport = true;
  mountVolume(false);
  const DwlStatus end = reportWithoutPort();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  const std::string said = end.dwlResultText.toUtf8();
  EXPECT_EQ(said, "Generation report error: /dev/sdb1: no FAT file system on the volume") << said;
  bool logged = false;
  for (const std::string& entry : programLog.entries())
    logged |= entry.find("cannot read info.txt of the controller's drive: /dev/sdb1: no FAT file system on the volume") != std::string::npos;
  EXPECT_TRUE(logged) << programLog.contents();
}

class WithoutAReport : public VolumeReport, public ::testing::WithParamInterface<bool> {};

// Without a report asked for, the volume only ends the recovery, as it always did: nothing is read,
// and a volume without the report is no failure.
TEST_P(WithoutAReport, TheVolumeIsNotRead) {
  if (GetParam()) testsupport::TempFolder::write(stick / "info.txt", "Result: NO UPDATE\n");
  mountVolume(true);
  const DwlStatus end = reportWithoutPort();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Programming completed"));
  EXPECT_EQ(end.dwlProgress, 1000);
  EXPECT_TRUE(end.dwlInfoText.empty());
  EXPECT_TRUE(opened.empty());
}

INSTANTIATE_TEST_SUITE_P(Volume, WithoutAReport, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "HoldingTheReport" : "WithoutTheReport"); });

}  // namespace
}  // namespace ctrljettest

// The terminal modes look for their controller's USB port themselves before anything else: the
// simulated controller on its umockdev node, shown as its drive after a restart, is released and
// waited for, and the job talks to the port that comes back, whatever name it was given. With no
// controller attached the job ends in error, as a port name without a number does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/local/LocalJob.h"
#include "ctrlJet/support/TerminalJob.h"
#include "ctrlsim/HostPort.h"
#include "links/usb/EjectUsb.h"
#include "support/RecordingRemoval.h"
#include "support/ScopedRegistry.h"
#include "support/TempFolder.h"
#include "support/TempProgramLog.h"
#include "support/TestbedUsbPresence.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;

// Lifting the drive's medium-removal lock is what lets the controller take its port back.
class ReleasingRemoval : public testsupport::RecordingRemoval {
 public:
  explicit ReleasingRemoval(usbtest::TestbedUsbPresence& presence) : presence_(presence) {}
  int allowMediumRemoval(const std::string& diskNode, bool cdDrive) override {
    const int error = RecordingRemoval::allowMediumRemoval(diskNode, cdDrive);
    if (error == 0) presence_.driveReleased();
    return error;
  }

 private:
  usbtest::TestbedUsbPresence& presence_;
};

class UsbPortJob : public ::testing::Test {
 protected:
  UsbPortJob() {
    testsupport::TempFolder::write(mountInfo, "");
    DriveSources sources;
    sources.mountInfoPath = mountInfo.string();
    sources.removal = &removal;
    setDriveSources(sources);
  }
  ~UsbPortJob() override { setDriveSources(DriveSources{}); }

  void start(ctrlsim::Profile profile, const std::vector<std::string>& faultSpecs) {
    ctrlsim::Faults faults;
    for (const std::string& spec : faultSpecs) faults.add(ctrlsim::Faults::parse(spec));
    usbtest::TestbedUsbPresence::Port port = presence.port();
    ctrlsim::SimulatorOptions options;
    options.ptyMaster = port.master;
    options.ptyNode = port.node;
    options.usb = &presence;
    sim = std::make_unique<ctrlsim::RunningSimulator>(std::move(profile), std::move(faults), options);
  }
  // The controller restarts and its port leaves the bus; its drive shows until it is released.
  // The link by the volume's device number is the last of the drive's layout.
  void restartIntoTheDrive() {
    (*sim)->inspect([](ctrlsim::Controller& c) { c.restart(200, nullptr); });
    ASSERT_TRUE(ctrlsim::test::eventually([] { return ::access("/sys/dev/block/8:17", F_OK) == 0; }));
  }
  DwlStatus runJob(const JobParameters& params, int32_t operation, const Str& comName, const bVect& pages,
                   const bVect& program = {}) {
    std::unique_ptr<Varnu::CTRLJET::LocalJob> handle =
        Varnu::CTRLJET::LocalJob::start(makeJob(params, operation, comName, program, pages));
    EXPECT_TRUE(handle && handle->join(30000));
    return Varnu::CTRLJET::dwlStatus().snapshot();
  }

  testsupport::ScopedRegistry registry{""};
  testsupport::TempProgramLog programLog;
  testsupport::TempFolder folder;
  std::filesystem::path mountInfo = folder / "mountinfo";
  usbtest::UsbTestbed testbed;
  usbtest::TestbedUsbPresence presence{testbed};
  ReleasingRemoval removal{presence};
  std::unique_ptr<ctrlsim::RunningSimulator> sim;
};

// Given a port that does not exist, the job releases the controller's drive, takes the port
// that comes back as a new node, and writes the pages through it.
TEST_F(UsbPortJob, ThePagesGoToThePortThatComesBackOnceTheDriveIsReleased) {
  ctrlsim::Profile profile;
  profile.downloadMode = 2;
  start(profile, {"vanish"});
  restartIntoTheDrive();
  bVect pages(3000);
  for (size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<uint8_t>(i * 7 + 1);
  const DwlStatus end = runJob({{u"DownloadMode", u"2"}}, 2, u"COM7", pages);
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download OK! (ORMA Pages)"));
  EXPECT_EQ(removal.calls, std::vector<std::string>{"allow /dev/sdb"});
  EXPECT_EQ(presence.node(), "/dev/ttyACM1");
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.storage().pages; }), pages);
}

// A user outside the disk group (no udev rule installed): the drive stays, and the job says so and
// points to the rule instead of blaming the cable.
TEST_F(UsbPortJob, ADriveTheSystemDoesNotLetGoEndsTheJobWithTheRulesName) {
  ctrlsim::Profile profile;
  profile.downloadMode = 2;
  start(profile, {"vanish"});
  restartIntoTheDrive();
  removal.failures["allow"] = -1;
  removal.releaseError = EACCES;
  const DwlStatus end = runJob({{u"DownloadMode", u"2"}}, 2, u"COM7", bVect(100, 1));
  const Str text(
      u"The controller's USB drive could not be released: this user may not use its disk. Install the udev rule "
      u"70-kestra-controller.rules (sudo tools/udev/install-rule, see \"Permissions\" in the README), then plug the "
      u"controller in again.");
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlResultText, text);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: ") + text);
  EXPECT_NE(programLog.contents().find("Drive release: /dev/sdb refused the medium-removal release: errno 13 "
                                       "(Permission denied)"),
            std::string::npos);
}

// After the image the controller restarts and its port comes back under another node (Linux numbers
// a port anew while its old node is held): the job looks for it as it did at its start, by its USB
// identity, and follows the log there to the controller's verdict.
TEST_F(UsbPortJob, AfterTheImageTheJobFindsThePortUnderItsNewName) {
  ctrlsim::Profile profile;
  profile.downloadMode = 3;
  profile.restartMs = 600;
  profile.programMs = 100;
  start(profile, {"vanish", "renumber"});
  restartIntoTheDrive();
  bVect image(5000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
  const DwlStatus end = runJob({{u"DownloadMode", u"3"}}, 0, u"COM7", {}, image);
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(presence.node(), "/dev/ttyACM2");
  EXPECT_TRUE(logged(programLog, "controller port COM33"));
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.storage().program; }), image);
}

class NoController : public TerminalJob {
 protected:
  NoController() : TerminalJob(3) { Varnu::CTRLJET::setControllerPortFinder(nullptr); }
  usbtest::UsbTestbed testbed;
};

// Four searches of 41 port listings on the virtual clock find nothing: the empty name has no
// port number, and the job ends before any port opens.
TEST_F(NoController, WithoutAControllerOnUsbTheJobEndsInErrorWithTheCableHint) {
  testbed.add(usbtest::kOtherPorts);
  const DwlStatus end = runWholeJob(0);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Unknown error"));
  EXPECT_EQ(end.dwlHintText, Str(u"Check the communication cable and press download button again"));
  EXPECT_TRUE(job->comName.empty());
  EXPECT_FALSE(line.device->isOpen());
  EXPECT_TRUE(line.sent.empty());
}

}  // namespace
}  // namespace ctrljettest

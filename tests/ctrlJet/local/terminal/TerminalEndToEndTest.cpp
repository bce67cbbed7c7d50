// Terminal downloads through the thread body against the simulated controller on a pty: in mode
// 2 the pages CRC asked, the pages and then the program written byte for byte; in mode 3 the
// image sent, the port closed across the controller's restart and opened again by its name.
#include "ctrlJet/support/OnController.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;

TEST_F(OnController, ModeTwoWritesPagesWhoseCrcDiffersAndThenTheProgram) {
  ctrlsim::Profile profile;
  profile.downloadMode = 2;
  profile.pages = image(100);
  start(profile);
  const bVect program = image(5000);
  bVect pages = image(3000);
  pages.back() ^= 0x5A;
  const JobParameters params{{u"DownloadMode", u"2"}, {u"CheckCRC_TVXE", u"1"}, {u"ProgramMode", u"1"}};
  DwlStatus end = runJob(params, 0, ComName, program, pages);
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.storage().pages; }), pages);
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.storage().program; }), program);
  EXPECT_TRUE(logged("Check CRC Orma..."));
  EXPECT_TRUE(logged("Try Download Orma..."));
  EXPECT_GE(breaks(), 3u);
}

TEST_F(OnController, ModeThreeSendsTheImageAndFollowsTheRestartedControllersLog) {
  ctrlsim::Profile profile;
  profile.downloadMode = 3;
  start(profile);
  const bVect program = image(2049);
  DwlStatus end = runJob({{u"DownloadMode", u"3"}, {u"VerifyingMode", u"1"}}, 0, ComName, program);
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.storage().program; }), program);
}

}  // namespace
}  // namespace ctrljettest

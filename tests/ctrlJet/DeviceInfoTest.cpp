// Operation 4 against the simulated controller: the seven-line text from its identification
// registers, and what the user gets when registers are withheld.
#include "ctrlJet/support/OnController.h"
#include "ctrlJet/DeviceInfo.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DeviceInfo;
using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;
using Varnu::CTRLJET::deviceInfoText;

// The simulator's default profile, read off its identification registers by hand.
const Str GoldenText(
    u"Application Project:  12 BB 3.7\n"
    u"Firmware Library:  500 2.4(1234)\n"
    u"Hardware Version:  80 1.0\n"
    u"Serial Number:  4711\n"
    u"Test Result:  OK\n"
    u"\n"
    u"Tavrix Version:  1.2.0.15\n"
    u"Vendor ID:  1");

class DeviceInformation : public OnController {};

// A successful end shows in several places at once: state 2, progress at 1000, the outcome and the
// phase text. The information is read through the controller's identification reader alone, so the
// job's own port stays closed and no "Open COM" line is logged.
TEST_F(DeviceInformation, AllRegistersGiveTheTextAndADoneState) {
  start(ctrlsim::Profile{});
  DwlStatus end = runJob({{u"DownloadMode", u"1"}}, 4);
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.dwlProgress, 1000);
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Device info OK!"));
  EXPECT_EQ(GoldenText.toUtf8(), end.dwlInfoText.toUtf8());
  EXPECT_TRUE(onlyTheReaderOpened());
  EXPECT_FALSE(logged("Open COM"));
}

// Tool version, test result and serial number never answer: five passes, then the error.
TEST_F(DeviceInformation, WithheldRegistersEndInTheDeviceInfoError) {
  // Each withheld register costs just its own field, which falls back to a placeholder: -1 for the
  // serial number, ? for the test result, - for the version. The fields that did answer are still
  // published, although the job as a whole fails.
  start(ctrlsim::Profile{}, {"withhold=0xFF39", "withhold=0xFF43", "withhold=0xFF42"});
  DwlStatus end = runJob({{u"DownloadMode", u"1"}}, 4);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Error: Device info error!"));
  // A failure takes the progress back to 0, where the successful run above ends at 1000.
  EXPECT_EQ(end.dwlProgress, 0);
  EXPECT_EQ(end.dwlInfoText, Str(u"Application Project:  12 BB 3.7\n"
                                 u"Firmware Library:  500 2.4(1234)\n"
                                 u"Hardware Version:  80 1.0\n"
                                 u"Serial Number:  -1\n"
                                 u"Test Result:  ?\n"
                                 u"\n"
                                 u"Tavrix Version:  -\n"
                                 u"Vendor ID:  1"));
}

TEST_F(DeviceInformation, TheComNumberIsTakenWithOrWithoutItsPrefix) {
  start(ctrlsim::Profile{});
  EXPECT_EQ(runJob({}, 4, u"61").dwlJobState, 2);
}

// A fresh DeviceInfo prints its zeros and empty letters as they are, hence the two spaces in "0
// 0.0". The -1 and - placeholders of a failed read do not appear here.
TEST(DeviceInfoText, ShowsTestResultsAndLettersByTheirRules) {
  DeviceInfo info;
  EXPECT_EQ(deviceInfoText(info), Str(u"Application Project:  0  0.0\nFirmware Library:  0 0.0(0)\nHardware Version:  0 0.0\n"
                                      u"Serial Number:  0\nTest Result:  ?\n\nTavrix Version:  \nVendor ID:  0"));
  // Flag 13 gates the test result: while it is unset the text shows ?, whatever testResult holds.
  // Once it is set, 1 gives OK and both 0 and 2 give NO.
  info.good[13] = true;
  for (auto [value, shown] : {std::pair{1, u"OK"}, std::pair{0, u"NO"}, std::pair{2, u"NO"}}) {
    info.testResult = value;
    EXPECT_NE(deviceInfoText(info).find(Str(u"Test Result:  ") + Str(shown) + "\n"), Str::npos) << value;
  }
}

}  // namespace
}  // namespace ctrljettest

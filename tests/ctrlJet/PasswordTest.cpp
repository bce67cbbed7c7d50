// The program password against the simulated controller's protection flag and stored password:
// each way a download or an upload meets it, and the job's end on a mismatch.
#include "ctrlJet/support/OnController.h"
#include "ctrlJet/ProgramPassword.h"
#include "support/RecordingDialogs.h"

namespace ctrljettest {
namespace {

using testsupport::RecordingDialogs;
using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;

// One row of the table: what the controller holds (flag, stored), what the user supplies
// (programPassword when operation is 0, typed when it is 1), and what must come of it.
struct PasswordCase {
  const char* name;
  uint16_t flag;
  // Held as raw 32 bits, so a negative password is written in two's complement: 0xFFFFFFF4 stands
  // for -12.
  uint32_t stored;
  int32_t operation;
  const char16_t* programPassword;  // the download's parameter
  std::optional<Str> typed;         // the upload's input box; nothing cancels it
  std::vector<std::string> faults;
  // The table expects 0 for an unprotected controller, 1 for a match, 2 when the password cannot
  // be read, and 3 for a mismatch or for input that is refused.
  int32_t result;
  std::vector<Str> errorBoxes;
};

void PrintTo(const PasswordCase& c, std::ostream* out) { *out << c.name; }

class Password : public OnController, public ::testing::WithParamInterface<PasswordCase> {};

// Calls verifyPassword directly on a job that is never run, so the numeric result can be checked
// without the job's end texts.
TEST_P(Password, VerificationGivesThePartsResult) {
  const PasswordCase& c = GetParam();
  ctrlsim::Profile profile;
  profile.id.protectionFlag = c.flag;
  profile.id.password = c.stored;
  start(profile, c.faults);
  RecordingDialogs dialogs;
  dialogs.answerInput(c.typed);
  std::unique_ptr<DwlJet> job = makeJob({{u"ProgramPassword", c.programPassword}}, c.operation);
  EXPECT_EQ(job->verifyPassword(ComNumber), c.result);
  // The whole list is compared, so a row with no errorBoxes also proves that no error box
  // appeared.
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Error), c.errorBoxes);
  // An upload asks exactly once: refused input ends in the result and does not open the input box
  // again.
  if (c.operation == 1) {
    EXPECT_EQ(dialogs.inputCaptions(), std::vector<Str>{u"Password"});
  }
}

// The limits lie just inside the 32-bit range: 2147483641 would still fit an int32_t but is
// refused.
const Str RangeBox(u"Password range: -2147483640, 2147483640!");
const Str NumberBox(u"Password must be a number!");

// Hex input counts as a number: 0x1267 is 4711. Fractions are cut toward zero, so -12.9 becomes
// -12, where rounding down would give -13. Cancelling compares 0 and matches a stored 0. The
// refused inputs also face a stored 0, so their result 3 shows that bad input is not quietly taken
// as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Password,
    ::testing::Values(PasswordCase{"DownloadEqual", 1, 4711, 0, u"4711", std::nullopt, {}, 1, {}},
                      PasswordCase{"DownloadEqualInHex", 1, 4711, 0, u"0x1267", std::nullopt, {}, 1, {}},
                      PasswordCase{"DownloadDifferent", 1, 4711, 0, u"4712", std::nullopt, {}, 3, {}},
                      PasswordCase{"UploadFractionTruncated", 1, 12, 1, u"", Str(u"12.9"), {}, 1, {}},
                      PasswordCase{"UploadNegativeTruncatedTowardZero", 1, 0xFFFFFFF4u, 1, u"", Str(u"-12.9"), {}, 1, {}},
                      PasswordCase{"UploadCancelChecksZero", 1, 0, 1, u"", std::nullopt, {}, 1, {}},
                      PasswordCase{"UploadWord", 1, 0, 1, u"", Str(u"secret"), {}, 3, {NumberBox}},
                      PasswordCase{"UploadJustAboveTheRange", 1, 0, 1, u"", Str(u"2147483641"), {}, 3, {RangeBox}},
                      PasswordCase{"UploadBeyond32Bits", 1, 0, 1, u"", Str(u"-1e12"), {}, 3, {RangeBox}},
                      PasswordCase{"Unprotected", 0, 4711, 0, u"1", std::nullopt, {}, 0, {}},
                      PasswordCase{"Unreadable", 1, 4711, 0, u"4711", std::nullopt, {"withhold=0xFF50"}, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The job has an image and a flash range, so the password is what stops it, before the port opens
// or a download is set up.
TEST_F(OnController, AMismatchEndsTheJobBeforeItsPortOpens) {
  ctrlsim::Profile profile;
  profile.id.protectionFlag = 1;
  profile.id.password = 4711;
  start(profile);
  DwlStatus end = runJob({{u"DownloadMode", u"1"}, {u"MinFLASH", u"0x10000"}, {u"MaxFLASH", u"0x18000"},
                          {u"ProtectionMode", u"1"}, {u"ProgramPassword", u"1234"}},
                         0, ComName, image(512));
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Error: Wrong Password"));
  EXPECT_EQ(end.dwlResultText, Str(u"Wrong Password"));
  EXPECT_EQ(end.dwlProgress, 0);
  EXPECT_TRUE(onlyTheReaderOpened());
  EXPECT_FALSE(logged("Open COM"));
  EXPECT_FALSE(logged("Set Download"));
}

TEST_F(OnController, AnUnprotectedControllerLetsTheJobGoOnWithTheNotice) {
  start(ctrlsim::Profile{});
  std::unique_ptr<DwlJet> job = makeJob({{u"ProgramPassword", u"1"}}, 0);
  EXPECT_TRUE(job->checkHwPassword(ComNumber));
  EXPECT_EQ(Varnu::CTRLJET::dwlStatus().snapshot().dwlPhaseText, Str(u"Protection data not recognized"));
  EXPECT_TRUE(logged("Protection data not recognized (0)"));
}

// A read of the withheld register would leave a "withheld" entry in the transcript. The count of 0
// therefore shows that operations 2 and 3 did not ask for it, rather than asking and ignoring the
// failure.
TEST_F(OnController, PagesAndWebAreaJobsSkipThePassword) {
  start(ctrlsim::Profile{}, {"withhold=0xFF4F"});
  for (int32_t operation : {2, 3}) {
    std::unique_ptr<DwlJet> job = makeJob({}, operation);
    EXPECT_TRUE(job->checkHwPassword(ComNumber));
  }
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().count("withheld"); }), 0u);
}

}  // namespace
}  // namespace ctrljettest

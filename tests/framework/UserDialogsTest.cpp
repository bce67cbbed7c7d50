/*
 * Checks where the message and input boxes go. The show functions pass each call to the dialogs
 * that are installed at that moment: by default the headless ones, which write to stderr and the
 * program log, or a RecordingDialogs object for as long as it lives. The tests therefore depend on
 * the order in which the recorder, the captured stderr and the calls come and go.
 */
#include "framework/UserDialogs.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "framework/HeadlessDialogs.h"
#include "support/RecordingDialogs.h"
#include "support/TempProgramLog.h"

namespace {

using testsupport::RecordingDialogs;
using Varnu::Str;

// Holds the function itself, so one test body serves all four boxes; the title is the word
// expected in front of the text.
struct HeadlessBox {
  const char* name;
  void (*show)(const Str&);
  const char* title;
};

class Headless : public testing::TestWithParam<HeadlessBox> {
 protected:
  testsupport::TempProgramLog programLog;
};

TEST_P(Headless, WritesTitleAndTextToStderrAndTheProgramLog) {
  // Stops at once if other dialogs are installed, since the box would then never reach stderr.
  ASSERT_NE(dynamic_cast<Varnu::HeadlessDialogs*>(&Varnu::userDialogs()), nullptr) << "the default dialogs";
  testing::internal::CaptureStderr();
  GetParam().show(u"Port \u0434 busy");
  // The Cyrillic letter goes to stderr as its UTF-8 bytes D0 B4, while the log line below has '?'
  // in its place.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(GetParam().title) + ": Port \xD0\xB4 busy\n");
  ASSERT_EQ(programLog.entries().size(), 1u);
  // Only the end is compared, because an entry may begin with text of its own.
  EXPECT_TRUE(programLog.entries()[0].ends_with(std::string(GetParam().title) + ": Port ? busy"));
}

INSTANTIATE_TEST_SUITE_P(Table, Headless,
                         testing::Values(HeadlessBox{"InfoBox", Varnu::showInfoBox, "Info"},
                                         HeadlessBox{"Information", Varnu::showInformation, "Information"},
                                         HeadlessBox{"Error", Varnu::showError, "Error"},
                                         HeadlessBox{"Warning", Varnu::showWarning, "Warning"}),
                         [](const auto& info) { return info.param.name; });

TEST(UserDialogs, HeadlessEmptyTextShowsTheTitleAlone) {
  testsupport::TempProgramLog programLog;
  testing::internal::CaptureStderr();
  Varnu::showError(Str());
  // The colon and the space stay even when there is no text behind them.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: \n");
}

TEST(UserDialogs, InstalledDialogsGetEveryBoxUntilRemoved) {
  {
    // The inner block ends the life of the recorder, and the check behind it shows that the
    // headless dialogs are back.
    RecordingDialogs dialogs;
    Varnu::showInfoBox(u"a");
    Varnu::showInformation(u"b");
    Varnu::showError(u"c");
    Varnu::showWarning(u"");
    EXPECT_EQ(dialogs.shown(), (std::vector<RecordingDialogs::Shown>{{RecordingDialogs::Box::InfoBox, u"a"},
                                                                     {RecordingDialogs::Box::Information, u"b"},
                                                                     {RecordingDialogs::Box::Error, u"c"},
                                                                     {RecordingDialogs::Box::Warning, u""}}));
  }
  EXPECT_NE(dynamic_cast<Varnu::HeadlessDialogs*>(&Varnu::userDialogs()), nullptr);
}

// Nobody can type without a display: the input box shows its prompt and gives its default.
TEST(UserDialogs, HeadlessInputBoxAnswersItsDefault) {
  testsupport::TempProgramLog programLog;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Varnu::showInputBox(u"Password", u"Password", u"0"), Str(u"0"));
  // The line is made of the caption, a colon, the prompt and the default.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Password: Password 0\n");
}

TEST(UserDialogs, RecordedInputBoxesTakeTheScriptedAnswersAndCancelGivesTheDefault) {
  RecordingDialogs dialogs;
  // Answers are used up in order: "12", then a cancel, which gives the default. The third call
  // finds no answer left and gives its own default, 7.
  dialogs.answerInput(Str(u"12"));
  dialogs.answerInput(std::nullopt);
  EXPECT_EQ(Varnu::showInputBox(u"Caption", u"Prompt", u"0"), Str(u"12"));
  EXPECT_EQ(Varnu::showInputBox(u"Caption", u"Prompt", u"0"), Str(u"0"));
  EXPECT_EQ(Varnu::showInputBox(u"Caption", u"Prompt", u"7"), Str(u"7"));
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::InputBox), (std::vector<Str>{u"Prompt", u"Prompt", u"Prompt"}));
}

// A job thread's box holds the job until the user has pressed OK.
TEST(UserDialogs, BoxFromAnotherThreadBlocksItsCallerUntilClosed) {
  RecordingDialogs dialogs;
  std::promise<void> pressOk;
  std::shared_future<void> okPressed = pressOk.get_future().share();
  // The callback keeps its own copy of the shared future and waits in the thread that shows the
  // box.
  dialogs.whileShown([okPressed](const RecordingDialogs::Shown&) { okPressed.wait(); });
  // Without launch::async the call could be put off until get() and would not run beside the test.
  std::future<void> job = std::async(std::launch::async, [] { Varnu::showError(u"no answer"); });
  // A timeout means that the job is still held. This must not become an ASSERT: leaving here would
  // destroy job first, and its destructor would wait for a thread that nobody releases.
  EXPECT_EQ(job.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Has to come before get(), which would otherwise wait forever.
  pressOk.set_value();
  job.get();
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Error), std::vector<Str>{u"no answer"});
}

}  // namespace

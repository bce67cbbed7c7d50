// A mode-0 download through the thread body against the simulated controller on a pty: DTR
// holds the processor in its boot ROM, the kernel goes in, the program lands in the flash blocks.
#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/support/OnController.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;

class Mode0EndToEnd : public OnController {
 protected:
  // A chip full of zeros: it must be erased before it takes a program.
  void startMode0(const std::vector<std::string>& faultSpecs = {}) {
    ctrlsim::Profile profile;
    profile.downloadMode = 0;
    profile.flashFill = 0x00;
    start(profile, faultSpecs);
  }

  JobParameters params{{u"DownloadMode", u"0"}, {u"BIROMRate", u"9600"}, {u"KernelRate", u"57600"}, {u"InitRam", u"0x8000"},
                       {u"TimeActiveReset", u"100"}, {u"FlashBaseAddr", u"0x10000"}, {u"FlashBlocks", u"2"}, {u"From0", u"0"},
                       {u"Length0", u"300"}, {u"From1", u"0x1000"}, {u"Length1", u"300"}};
};

TEST_F(Mode0EndToEnd, TheImageLandsInBothBlocksAfterAnErase) {
  startMode0();
  params[u"UseEraseChip"] = u"1";
  params[u"EraseChipTimeout"] = u"3000";
  bVect program = image(600);
  std::fill(program.begin() + 128, program.begin() + 256, 0xFF);  // skipped, and erased on the chip
  DwlStatus end = runJob(params, 0, ComName, program, image(6000));
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlResultText.toUtf8();
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download OK!"));
  EXPECT_EQ(flash(0x10000, 300), bVect(program.begin(), program.begin() + 300));
  EXPECT_EQ(flash(0x11000, 300), bVect(program.begin() + 300, program.end()));
  EXPECT_EQ(duplicates(), 0u);
  EXPECT_FALSE(sideChannel()->level(platform::serial::LineSignal::Dtr)) << "released to run";
}

// Flash bits only clear: a chip full of zeros, not erased, refuses the program.
TEST_F(Mode0EndToEnd, AChipThatRefusesTheWriteEndsTheJobWithItsText) {
  startMode0();
  DwlStatus end = runJob(params, 0, ComName, image(300), image(100));
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Cannot program chip!"));
  EXPECT_FALSE(sideChannel()->level(platform::serial::LineSignal::Dtr)) << "released to run";
}

class Mode0AnswerTwice : public Mode0EndToEnd, public ::testing::WithParamInterface<const char*> {};

// A write's answer sent again 20 ms later (skip 2 is the first write, after the transfer unit and
// the erase; 7 the last): "OK" only with the image in the flash, else the flash not confirmed and
// the program said to be maybe incomplete.
TEST_P(Mode0AnswerTwice, EndsOkOnlyWithTheImageInTheFlash) {
  startMode0({std::string("twice=20,on=kernel,skip=") + GetParam()});
  params[u"UseEraseChip"] = u"1";
  params[u"EraseChipTimeout"] = u"3000";
  const bVect program = image(600);
  DwlStatus end = runJob(params, 0, ComName, program, image(100));
  if (end.outcome == DwlOutcome::Success) {
    EXPECT_EQ(flash(0x10000, 300), bVect(program.begin(), program.begin() + 300));
    EXPECT_EQ(flash(0x11000, 300), bVect(program.begin() + 300, program.end()));
  } else {
    using Varnu::CTRLJET::LocalText;
    EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: ") + Varnu::CTRLJET::localText(LocalText::STR_MSG_FLASH_NOT_CONFIRMED));
    EXPECT_EQ(end.dwlHeldIncomplete, Varnu::CTRLJET::localText(LocalText::STR_MSG_MAY_HOLD_INCOMPLETE_PROGRAM));
    EXPECT_EQ(end.dwlResultText, Varnu::CTRLJET::localText(LocalText::STR_MSG_FLASH_NOT_CONFIRMED) + "\n" + end.dwlHeldIncomplete);
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, Mode0AnswerTwice, ::testing::Values("2", "4", "7"));

}  // namespace
}  // namespace ctrljettest

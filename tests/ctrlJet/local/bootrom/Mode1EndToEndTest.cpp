// A mode-1 download through the thread body against the simulated controller on a pty: the
// boot ROM's sequence, the kernel, the program in two flash regions, the read-back check.
#include <algorithm>

#include "ctrlJet/support/OnController.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;

class Mode1EndToEnd : public OnController {
 protected:
  void startMode1(uint8_t flashFill, const std::vector<std::string>& faults = {},
                  ctrlsim::ProgramLines lines = ctrlsim::ProgramLines::Dtr) {
    ctrlsim::Profile profile;
    profile.downloadMode = 1;
    profile.flash = {{0x4000, 0x4800}, {0x8000, 0x9000}};
    profile.flashFill = flashFill;
    profile.programLines = lines;
    start(profile, faults);
  }
  // The rates the port was set to after the identification reader's even-parity line.
  std::vector<uint32_t> jobRates() const {
    std::vector<uint32_t> rates;
    for (const platform::serial::DeviceControlBlock& dcb : sideChannel()->settingsLog())
      if (dcb.Parity == platform::serial::kNoParity && (rates.empty() || rates.back() != dcb.BaudRate)) rates.push_back(dcb.BaudRate);
    return rates;
  }

  JobParameters params{{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"1"}, {u"BIROMRate", u"9600"},
                       {u"KernelRate", u"57600"}, {u"InitRam", u"0x0300"}, {u"FlashBaseAddr", u"0x4000"},
                       {u"MinFLASH", u"16384"}, {u"MaxFLASH", u"18432"}, {u"MinFLASH1", u"32768"},
                       {u"MaxFLASH1", u"36864"}, {u"ExecFlashCheck", u"1"}};
};

// Four blocks fill region 0 (the second all 0xFF, so not sent); the last 300 bytes go to region 1.
TEST_F(Mode1EndToEnd, TheImageLandsInBothRegionsAndReadsBackEqual) {
  startMode1(0xFF);
  bVect program = image(2048 + 300);
  std::fill(program.begin() + 512, program.begin() + 1024, 0xFF);
  DwlStatus end = runJob(params, 0, ComName, program, image(300));
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download OK!"));
  EXPECT_EQ(flash(0x4000, 2048), bVect(program.begin(), program.begin() + 2048));
  EXPECT_EQ(flash(0x8000, 300), bVect(program.begin() + 2048, program.end()));
  EXPECT_EQ(flash(0x8000 + 300, 212), bVect(212, 0xFF));
  EXPECT_EQ(duplicates(), 0u);
  EXPECT_TRUE(logged("Skip erase, Blank check successfull"));
  EXPECT_TRUE(logged("End downlaod, written 2048/2348"));
}

// A kernel that answers every frame 45 ms late: the hello is sent twice and answered twice, and
// the second answer must not pass for the blank check's. The flash held an old program (0x00):
// it is erased and then holds exactly the image, which the read-back confirms.
TEST_F(Mode1EndToEnd, AKernelThatAnswersLateIsErasedBeforeTheImageIsWritten) {
  startMode1(0x00, {"late-reply=45,on=kernel,times=always"});
  const bVect program = image(700);
  DwlStatus end = runJob(params, 0, ComName, program, image(300));
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(flash(0x4000, 700), program);
  EXPECT_EQ(flash(0x4000 + 700, 324), bVect(324, 0xFF));
  EXPECT_TRUE(logged("Start erase, Blank check failed"));
}

// The port opens at the component's rate, then the boot ROM's rate before the first boot frame
// and the kernel's before the hello; whatever the line count, the controller reaches its boot ROM.
TEST_F(Mode1EndToEnd, EachLineCountPutsTheControllerIntoItsBootRomAtTheRatesInTurn) {
  struct Case {
    const char16_t* count;
    ctrlsim::ProgramLines lines;
  };
  for (const Case& c : {Case{u"0", ctrlsim::ProgramLines::Dtr}, Case{u"1", ctrlsim::ProgramLines::Dtr},
                        Case{u"2", ctrlsim::ProgramLines::DtrRts}}) {
    SCOPED_TRACE(Str(c.count).toUtf8());
    startMode1(0xFF, {}, c.lines);
    params[u"PrgModeNumLine"] = c.count;
    params[u"TimeActiveReset"] = u"100";
    DwlStatus end = runJob(params, 0, ComName, image(700), image(40));
    EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
    EXPECT_EQ(jobRates(), (std::vector<uint32_t>{19200, 9600, 57600}));
    EXPECT_EQ(flash(0x4000, 700), image(700));
    EXPECT_EQ(duplicates(), 0u);
  }
}

// The first block's data acknowledgement is lost: the block goes again, once, and lands right.
// The fault is aimed at the block's acknowledgement itself, whatever answers the greeting took.
TEST_F(Mode1EndToEnd, ADroppedDataAcknowledgementCostsOneResentBlock) {
  startMode1(0xFF, {"drop-block-ack"});
  DwlStatus end = runJob(params, 0, ComName, image(1024), image(40));
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(flash(0x4000, 1024), image(1024));
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().count("fault: block acknowledgement dropped"); }), 1u);
  EXPECT_EQ(duplicates(), 1u) << "the one block sent again";
}

TEST_F(Mode1EndToEnd, AFlashThatIsNotBlankIsErasedFirst) {
  startMode1(0x00);
  bVect program = image(600);
  DwlStatus end = runJob(params, 0, ComName, program, image(40));
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(flash(0x4000, 600), program);
  EXPECT_TRUE(logged("Blank check ok after erase"));
}

TEST_F(Mode1EndToEnd, AnImageLargerThanTheRegionsEndsWithTheSizeError) {
  startMode1(0xFF);
  params.erase(u"MinFLASH1");
  params.erase(u"MaxFLASH1");
  params[u"prgPath"] = u"/srv/app.bin";
  DwlStatus end = runJob(params, 0, ComName, image(2048 + 1), image(40));
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Maximum file size exceeded! \"/srv/app.bin\": The program has 2049 bytes, "
                                  u"the product's flash holds 2048."));
}

TEST_F(Mode1EndToEnd, AStrictKeyThatIsNoNumberEndsAsAnUnknownError) {
  startMode1(0xFF);
  params[u"MinFLASH"] = u"abc";
  DwlStatus end = runJob(params, 0, ComName, image(100), image(40));
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Unknown error"));
}

}  // namespace
}  // namespace ctrljettest

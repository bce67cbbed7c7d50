// Download mode 1 against a scripted boot ROM and kernel on the virtual clock: the checksums,
// the kernel frames, and a row for each way a step fails with its text and hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/ScriptedLine.h"
#include "ctrlJet/local/bootrom/DownloadMode1.h"
#include "ctrlJet/local/bootrom/KernelFrames.h"
#include "ctrlJet/local/terminal/Upload.h"
#include "support/ScopedRegistry.h"
#include "support/TempFolder.h"
#include "support/TempProgramLog.h"

namespace ctrljettest {
namespace {

using Answers = std::vector<ScriptedLine::Answer>;
using Varnu::CTRLJET::bootFrameChecksum;
using Varnu::CTRLJET::Crc16Xmodem;
using Varnu::CTRLJET::dwlStatus;

bVect text(const std::string& s) { return bVect(s.begin(), s.end()); }

TEST(Mode1Checksums, BootFramesAndBlocks) {
  EXPECT_EQ(bootFrameChecksum({0x87, 0x00}), 0x78);
  EXPECT_EQ(bootFrameChecksum({0x90, 0x00, 0x00, 0xFF, 0x01}), 0x6E);
  EXPECT_EQ(bootFrameChecksum({}), 0xFF);
  EXPECT_EQ(bootFrameChecksum(bVect(256, 0xFF)), 0x00);
  EXPECT_EQ(bootFrameChecksum({0xFF, 0xFF, 0xFF}), 0x00);
  EXPECT_EQ(Crc16Xmodem(text("123456789")), 0x31C3);
  EXPECT_EQ(Crc16Xmodem(text("abc")), 0x9DD6);
  EXPECT_EQ(Crc16Xmodem({}), 0x0000);
}

// What goes wrong with the scripted controller: the frame kind that gets no answer, or a
// different one.
enum class Break { None, Connect, Calibrate, Security, KernelFrame, Jump, Hello, Erase, BlankAfterErase, WriteCmd, WriteData, ReadEnd, ReadCrc, ReadWrong, ReadAfterStaleYes, ReadTwice };

struct Controller1 {
  Break broken = Break::None;
  bool blank = true;
  std::map<uint32_t, bVect> flash;  // blocks that hold anything, by address
  bool erased = false;
  uint64_t answerMs = 1;  // how long after a frame every answer comes
  std::optional<uint64_t> dataAnswerMs;  // for a block's data, when it differs
  bool chattyWriteCommand = false;  // a write command hears only stray bytes, every 500 ms
  std::map<size_t, std::vector<uint64_t>> helloAnswerMs;  // the n-th hello's answers, when they differ
  size_t hellos = 0;
  int brokenReads = -1;  // how many read replies the break spoils: the first n, or every one
  // The kernel's n-th answer (from its first hello) goes out this much later than it would; every
  // answer keeps its place behind the one before, as the kernel answers in order.
  std::map<size_t, uint64_t> lateAnswerMs;
  // The kernel's n-th answer goes out again this much later, in its place among the others.
  std::map<size_t, uint64_t> repeatedAnswerMs;
  // The kernel's n-th answer is lost on the way.
  std::set<size_t> lostAnswers;
  // A kernel that waits this long from its yes for a block's data, and takes later data for
  // commands (answering each 0xE8 in it).
  std::optional<uint64_t> dataWaitMs;
  uint64_t writeYesMs = 0;
  std::optional<uint32_t> spoiledBlock;  // a block programmed with one bit left set, said yes to
  std::function<uint64_t()> now;

  Answers operator()(const bVect& frame) {
    Answers answers = answersTo(frame);
    if (frame.size() == 5 && frame[0] == 0x9F) kernelRunning = true;
    else if (kernelRunning) keepOrder(answers);
    return answers;
  }
  void keepOrder(Answers& answers) {
    const uint64_t sentMs = now();
    Answers kept;
    for (ScriptedLine::Answer& a : answers) {
      const size_t n = kernelAnswers++;
      const auto late = lateAnswerMs.find(n);
      const uint64_t dueMs = std::max(sentMs + a.afterMs + (late == lateAnswerMs.end() ? 0 : late->second), lastDueMs);
      lastDueMs = dueMs;
      if (!lostAnswers.count(n)) kept.push_back({dueMs - sentMs, a.bytes});
      if (const auto again = repeatedAnswerMs.find(n); again != repeatedAnswerMs.end()) {
        lastDueMs = dueMs + again->second;
        kept.push_back({lastDueMs - sentMs, a.bytes});
      }
    }
    answers = kept;
  }
  Answers answersTo(const bVect& frame) {
    const uint8_t yes = 0x69;
    const uint64_t after = frame.size() == 514 ? dataAnswerMs.value_or(answerMs) : answerMs;
    auto answer = [&](Break kind, bVect reply) { return broken == kind ? Answers{} : Answers{{after, reply}}; };
    if (frame.size() == 514) {
      if (dataWaitMs && now() > writeYesMs + *dataWaitMs) return hellosIn(frame);
      program(pendingWrite, bVect(frame.begin(), frame.begin() + 512));
      return answer(Break::WriteData, {0x31});
    }
    switch (frame[0]) {
      case 0x00: return frame[2] == 0x66 ? answer(Break::Connect, {0x46}) : answer(Break::Calibrate, {yes});
      case 0x90: return answer(Break::Security, {yes});
      case 0x12: return answer(Break::KernelFrame, {yes});
      case 0x9F: return answer(Break::Jump, {yes});
      case 0xE8: return broken == Break::Hello ? Answers{} : helloAnswers(hellos++);
      case 0x48: return {{answerMs, {static_cast<uint8_t>(blank || (erased && broken != Break::BlankAfterErase) ? 0x31 : 0x34)}}};
      case 0x38: erased = true; flash.clear(); return answer(Break::Erase, {0x31});
      case 0x08: pendingWrite = address(frame); writeYesMs = now() + answerMs; return chattyWriteCommand ? strays() : answer(Break::WriteCmd, {0x31});
      case 0x28: return readReplies(address(frame));
      default: return {};
    }
  }
  Answers helloAnswers(size_t n) const {
    Answers answers;
    for (uint64_t ms : helloAnswerMs.count(n) ? helloAnswerMs.at(n) : std::vector<uint64_t>{answerMs}) answers.push_back({ms, {0x31}});
    return answers;
  }
  // A read before any write (the proof of step after a greeting) comes whole: the breaks of reads
  // are those of the reads after the writes.
  Answers readReplies(uint32_t at) {
    if (pendingWrite == 0) return {{answerMs, readReply(at, Break::None)}};
    const bool twice = broken == Break::ReadTwice && brokenReads != 0;
    Answers answers{{answerMs, readReply(at)}};
    if (twice) answers.push_back(answers.front());
    return answers;
  }
  bVect readReply(uint32_t at) {
    const Break spoiled = brokenReads != 0 ? broken : Break::None;
    if (brokenReads > 0) --brokenReads;
    return readReply(at, spoiled);
  }
  bVect readReply(uint32_t at, Break spoiled) {
    bVect block = flash.count(at) ? flash[at] : bVect(512, 0xFF);
    if (spoiled == Break::ReadWrong) block[5] ^= 0x01;
    uint16_t crc = Crc16Xmodem(block);
    if (spoiled == Break::ReadCrc) crc ^= 1;
    bVect reply{0x00, 0x31};  // a stray byte before the start
    if (spoiled == Break::ReadAfterStaleYes) reply.insert(reply.begin(), 0x31);  // an answer owed to an earlier frame
    reply.insert(reply.end(), block.begin(), block.end());
    reply.push_back(static_cast<uint8_t>(crc >> 8));
    reply.push_back(static_cast<uint8_t>(crc));
    if (spoiled != Break::ReadEnd) reply.push_back(0x31);
    return reply;
  }
  // Flash bits only clear: a block written over old contents holds both.
  void program(uint32_t at, const bVect& data) {
    bVect& block = flash.try_emplace(at, bVect(512, 0xFF)).first->second;
    for (size_t i = 0; i < block.size(); ++i) block[i] &= data[i];
    if (spoiledBlock == at) block[0] |= 0x01;
  }
  Answers hellosIn(const bVect& data) const {
    return Answers(static_cast<size_t>(std::count(data.begin(), data.end(), 0xE8)), {answerMs, {0x31}});
  }
  static Answers strays() {
    Answers bytes;
    for (uint64_t atMs = 500; atMs <= 3000; atMs += 500) bytes.push_back({atMs, {0x00}});
    return bytes;
  }
  static uint32_t address(const bVect& frame) { return frame[1] | frame[2] << 8 | frame[3] << 16; }
  uint32_t pendingWrite = 0;
  bool kernelRunning = false;
  size_t kernelAnswers = 0;
  uint64_t lastDueMs = 0;
};

class Mode1 : public ::testing::Test {
 protected:
  void make(const bVect& program, const bVect& kernel = bVect(300, 0x5A)) {
    job = makeJob({{u"DownloadMode", u"1"}, {u"BIROMRate", u"9600"}, {u"KernelRate", u"57600"}, {u"InitRam", u"0x1FF00"},
                   {u"FlashBaseAddr", u"0x4000"}, {u"MinFLASH", u"16384"}, {u"MaxFLASH", u"17408"},
                   {u"MinFLASH1", u"32768"}, {u"MaxFLASH1", u"36864"}, {u"GeneralTimeOut", u"200"}},
                  0, u"COM90", program, kernel);
    line.attach(*job, "COM90");
    line.answer([this](size_t, const bVect& frame) { return controller(frame); });
    controller.now = [this] { return line.monotonicMs(); };
    dwlStatus().resetForJob();
  }
  std::string run() {
    job->open(u"COM90");
    try {
      Varnu::CTRLJET::dwlKernelMode1(*job);
      Varnu::CTRLJET::dwlProgMode1(*job);
      Varnu::CTRLJET::checkFlashWithProgDwl_Mode1(*job);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "done";
  }
  // The whole operation as a download runs it, with the flash check setting left off, from the
  // open port as the thread body leaves it: a stop ends every wait.
  std::string runOperation() {
    job->open(u"COM90");
    job->stopEndsWaits = true;
    Varnu::CTRLJET::JobRun jobRun;
    try {
      Varnu::CTRLJET::downloadMode1Steps().runOperation(*job, jobRun);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "done";
  }
  // What the flash holds where a 1500-byte image goes: two blocks of region 0, one of region 1.
  bVect flashOf1500() {
    bVect held;
    for (uint32_t at : {0x4000u, 0x4200u, 0x8000u}) {
      const bVect block = controller.flash.count(at) ? controller.flash[at] : bVect(512, 0xFF);
      held.insert(held.end(), block.begin(), block.end());
    }
    return held;
  }
  std::vector<bVect> sent(uint8_t first) const {
    std::vector<bVect> frames;
    for (const ScriptedLine::Sent& s : line.sent)
      if (s.bytes[0] == first && s.bytes.size() != 514) frames.push_back(s.bytes);
    return frames;
  }

  testsupport::ScopedRegistry registry{""};
  testsupport::TempProgramLog programLog;
  ScriptedLine line;
  Controller1 controller;
  std::unique_ptr<DwlJet> job;
};

// InitRam 0x1FF00 loads at 0xFF00 and wraps; 300 bytes go as 256 (length byte 00) and 44.
TEST_F(Mode1, TheKernelGoesInFramesOf256WithTheirChecksums) {
  make(bVect(100, 0x11));
  EXPECT_EQ(run(), "done");
  std::vector<bVect> frames = sent(0x12);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(bVect(frames[0].begin(), frames[0].begin() + 5), (bVect{0x12, 0x00, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(frames[0].size(), 6u + 256 + 1);
  EXPECT_EQ(bVect(frames[1].begin(), frames[1].begin() + 5), (bVect{0x12, 0x00, 0x00, 0x00, 0x2C}));
  EXPECT_EQ(frames[1].back(), bootFrameChecksum(bVect(frames[1].begin(), frames[1].end() - 1)));
  EXPECT_EQ(sent(0x9F), (std::vector<bVect>{{0x9F, 0x00, 0xFF, 0x00, bootFrameChecksum({0x9F, 0x00, 0xFF, 0x00})}}));
  EXPECT_EQ(sent(0x90), (std::vector<bVect>{{0x90, 0x00, 0x00, 0xFF, 0x01, 0x6E}}));
}

TEST_F(Mode1, BlocksAreLaidIntoTheRegionsAndEachStartsBelowItsEnd) {
  bVect program(2048, 0x22);
  make(program);
  EXPECT_EQ(run(), "done");
  std::vector<uint32_t> addresses;
  for (const bVect& f : sent(0x08)) addresses.push_back(Controller1::address(f));
  EXPECT_EQ(addresses, (std::vector<uint32_t>{0x4000, 0x4200, 0x8000, 0x8200}));
  EXPECT_EQ(job->bytesWritten, 2048u);
}

// An empty image would have the flash erased for nothing: the job refuses it before a word is sent.
TEST_F(Mode1, AnEmptyImageIsRefusedBeforeAWordIsSent) {
  make({});
  job->Execute();
  EXPECT_EQ(dwlStatus().snapshot().dwlResultText, Str(u"The program file is empty: nothing to download!"));
  EXPECT_TRUE(line.sent.empty());
}

// The regions of 1024 and 4096 bytes take an image of their sum and refuse one byte more, naming
// the program's file; without the end of region 1, region 0 alone is the flash.
TEST_F(Mode1, TheRegionsHoldTheSumOfTheirLengths) {
  const struct {
    size_t size;
    const char16_t* maxFlash1;
    const char16_t* refusal;
  } cases[] = {{5120, u"36864", u""},
               {5121, u"36864",
                u"Maximum file size exceeded! \"/srv/line 3/app\\x0A.bin\": The program has 5121 bytes, the product's "
                u"flash holds 5120."},
               {1024, u"0", u""},
               {1025, u"0",
                u"Maximum file size exceeded! \"/srv/line 3/app\\x0A.bin\": The program has 1025 bytes, the product's "
                u"flash holds 1024."}};
  for (const auto& c : cases) {
    make(bVect(c.size, 0x44));
    job->param(u"prgPath") = u"/srv/line 3/app\n.bin";
    job->param(u"MaxFLASH1") = c.maxFlash1;
    EXPECT_EQ(Varnu::CTRLJET::downloadMode1Steps().refusal(*job), Str(c.refusal))
        << c.size << " bytes, MaxFLASH1 " << Str(c.maxFlash1).toUtf8();
  }
}

// The check's text and the download's are two texts, not one run together.
TEST_F(Mode1, AVerifiedDownloadEndsWithTheDownloadText) {
  make(bVect(700, 0x33));
  EXPECT_EQ(run(), "done");
  EXPECT_EQ(dwlStatus().snapshot().dwlPhaseText, Str(u"Download successfully"));
}

struct Mode1Failure {
  const char* name;
  Break broken;
  const char* message;
  const char16_t* hint;
  // Whether the erase or a write command had gone when it failed: only then may the flash hold
  // part of the program, and the job says so.
  bool flashTouched = false;
};

void PrintTo(const Mode1Failure& f, std::ostream* out) { *out << f.name; }

class Mode1Failures : public Mode1, public ::testing::WithParamInterface<Mode1Failure> {};

const char16_t* CableHint = u"Check the communication cable and press download button again";

TEST_P(Mode1Failures, EndTheStepWithItsTextAndHint) {
  controller.broken = GetParam().broken;
  controller.blank = GetParam().broken != Break::Erase && GetParam().broken != Break::BlankAfterErase;
  make(bVect(700, 0x33));
  EXPECT_EQ(run(), GetParam().message);
  EXPECT_EQ(dwlStatus().snapshot().dwlHintText, Str(GetParam().hint));
  EXPECT_EQ(job->heldIncomplete(),
            GetParam().flashTouched ? Str(u"The controller may hold an incomplete program: download it again!") : Str());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Mode1Failures,
    ::testing::Values(
        Mode1Failure{"Connection", Break::Connect, "Connection error!", u"Communication not established: Check the communication cable and press download button again"},
        Mode1Failure{"CalibrateOff", Break::Calibrate, "Calibrate off error!", CableHint},
        Mode1Failure{"FlashSecurity", Break::Security, "Check Flash Security error!", CableHint},
        Mode1Failure{"KernelFrame", Break::KernelFrame, "Download kernel error!", u""},
        Mode1Failure{"Jump", Break::Jump, "Jump to run error!", u""},
        Mode1Failure{"Hello", Break::Hello, "Download program handshake error!", u""},
        Mode1Failure{"Erase", Break::Erase, "Erase error!", u"", true},
        Mode1Failure{"BlankAfterErase", Break::BlankAfterErase, "Blank check error after erase!", u"", true},
        Mode1Failure{"WriteCommand", Break::WriteCmd, "Write cmd error!", u"", true},
        Mode1Failure{"WriteData", Break::WriteData, "Write block error!", u"", true},
        Mode1Failure{"ReadEndByte", Break::ReadEnd, "Read block error!", u"", true},
        Mode1Failure{"ReadCrc", Break::ReadCrc, "Read block error: CRC Error!", u"", true},
        Mode1Failure{"FlashDiffers", Break::ReadWrong, "Program and flash are different", u"", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShownCase {
  const char* name;
  Break broken;
  bool shown;
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

class Mode1WritesShown : public Mode1, public ::testing::WithParamInterface<ShownCase> {};

// After a download whose every answer came in time, the blocks read back must carry the image, and
// nothing may come beside their replies: an answer owed in front of one, or a reply sent twice.
TEST_P(Mode1WritesShown, OnlyByBlocksReadBackWhole) {
  make(bVect(1500, 0x5C));
  EXPECT_EQ(run(), "done");
  controller.broken = GetParam().broken;
  line.sent.clear();
  EXPECT_EQ(Varnu::CTRLJET::writesShownByReads(*job), GetParam().shown);
  std::set<uint32_t> read;
  for (const bVect& frame : sent(0x28)) read.insert(Controller1::address(frame));
  if (GetParam().shown) {
    EXPECT_EQ(read, (std::set<uint32_t>{0x4000, 0x4200, 0x8000})) << "first and last block of each region";
  }
  EXPECT_EQ(job->exchangesInDoubt != 0, !GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, Mode1WritesShown,
                         ::testing::Values(ShownCase{"TheImage", Break::None, true}, ShownCase{"ABlockDiffers", Break::ReadWrong, false},
                                           ShownCase{"AnAnswerOwedInFront", Break::ReadAfterStaleYes, false},
                                           ShownCase{"RepliesSentTwice", Break::ReadTwice, false},
                                           ShownCase{"ACrcWrong", Break::ReadCrc, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A kernel that answers every frame 45 ms late answers the first hello after the job has sent a
// second one; that second answer must not pass for the blank check's, or old contents stay under
// the new program.
TEST_F(Mode1, AKernelThatAnswersLateIsStillErasedAndWrittenExactly) {
  controller.answerMs = 45;
  controller.blank = false;
  controller.flash[0x4000] = bVect(512, 0x0F);
  const bVect program(700, 0x33);
  make(program);
  EXPECT_EQ(run(), "done");
  EXPECT_EQ(sent(0xE8).size(), 4u) << "the hello needed its resend; the proof of step; the last block's confirmation";
  EXPECT_EQ(sent(0x38).size(), 1u) << "the erase went out";
  bVect expected = program;
  expected.resize(1024, 0xFF);
  EXPECT_EQ(controller.flash[0x4000], bVect(expected.begin(), expected.begin() + 512));
  EXPECT_EQ(controller.flash[0x4200], bVect(expected.begin() + 512, expected.end()));
  EXPECT_FALSE(logged(programLog, "Skip erase"));
}

// A kernel slower to take a block's 514 bytes than the job's 500 ms answers every block late:
// that answer is the block's, so no block goes twice and every command's answer is its own.
TEST_F(Mode1, ABlocksLateAnswerIsThatBlocksOwn) {
  controller.dataAnswerMs = 540;
  bVect program(1500);
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 7);
  make(program);
  EXPECT_EQ(run(), "done");
  EXPECT_EQ(sent(0x08).size(), 3u);
  program.resize(1536, 0xFF);
  const uint32_t addresses[] = {0x4000, 0x4200, 0x8000};
  for (size_t block = 0; block < 3; ++block)
    EXPECT_EQ(controller.flash[addresses[block]], bVect(program.begin() + 512 * block, program.begin() + 512 * (block + 1)));
  EXPECT_TRUE(logged(programLog, "Late reply taken"));
}

// Eleven command attempts, each 1500 ms.
TEST_F(Mode1, ARefusedWriteCommandIsTriedElevenTimes) {
  controller.broken = Break::WriteCmd;
  make(bVect(10, 0x44));
  run();
  EXPECT_EQ(sent(0x08).size(), 11u);
}

// A line that keeps talking never falls quiet: each of the eleven attempts settles for no longer
// than the command's own wait.
TEST_F(Mode1, AFailingBlockOnAChattyLineEndsWithinTwiceItsWaits) {
  controller.chattyWriteCommand = true;
  make(bVect(10, 0x44));
  EXPECT_EQ(run(), "Write cmd error!");
  ASSERT_EQ(sent(0x08).size(), 11u);
  uint64_t firstCommandMs = 0;
  for (const ScriptedLine::Sent& each : line.sent)
    if (each.bytes[0] == 0x08 && each.bytes.size() == 4 && firstCommandMs == 0) firstCommandMs = each.atMs;
  EXPECT_LE(line.monotonicMs() - firstCommandMs, 11u * 2 * 1500 + 100);
}

struct DoubtCase {
  const char* name;
  uint64_t answerMs;
  std::optional<uint64_t> dataAnswerMs;
  Break broken;
  bool readBack;
  const char* result;
  std::map<size_t, std::vector<uint64_t>> helloAnswerMs = {};
  std::map<size_t, uint64_t> lateAnswerMs = {};
  bool oldProgram = false;  // the flash holds one, so it must be erased first
  std::optional<uint32_t> spoiledBlock = {};
  int brokenReads = -1;
  bool lastBlocksAlike = false;  // the image's second and third blocks hold the same zeros
  std::map<size_t, uint64_t> repeatedAnswerMs = {};
  std::set<size_t> lostAnswers = {};
};

void PrintTo(const DoubtCase& c, std::ostream* out) { *out << c.name; }

class Mode1InDoubt : public Mode1, public ::testing::WithParamInterface<DoubtCase> {};

// The kernel answers everything with the same byte: a download during which an answer came late or
// a frame went out twice is read back whole before it counts, whatever the check setting; one whose
// every answer came in time has the first and last blocks written in each region read back, and
// the whole flash only when they differ. The greeting writes nothing: once a block read is taken
// whole after it, a slow greeting is no doubt. Answers owed to the resent hellos, later and later,
// never pass for the proof's or the blank check's, and a block read again never takes another's
// reply. Whatever the case, "done" means the flash holds the image, and any other end says the
// program may be cut.
TEST_P(Mode1InDoubt, IsReadBackBeforeItCounts) {
  const DoubtCase& c = GetParam();
  controller.answerMs = c.answerMs;
  controller.dataAnswerMs = c.dataAnswerMs;
  controller.broken = c.broken;
  controller.helloAnswerMs = c.helloAnswerMs;
  controller.lateAnswerMs = c.lateAnswerMs;
  controller.spoiledBlock = c.spoiledBlock;
  controller.brokenReads = c.brokenReads;
  controller.repeatedAnswerMs = c.repeatedAnswerMs;
  controller.lostAnswers = c.lostAnswers;
  if (c.oldProgram) {
    controller.blank = false;
    for (uint32_t at : {0x4000u, 0x4200u, 0x8000u}) controller.flash[at] = bVect(512, 0x0F);
  }
  bVect program(1500, 0x5C);
  if (c.lastBlocksAlike) {
    program.assign(1536, 0x00);
    for (size_t i = 0; i < 512; ++i) program[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  make(program);
  EXPECT_EQ(runOperation(), c.result);
  EXPECT_EQ(logged(programLog, "START READING FLASH"), c.readBack) << "the whole flash read back";
  bVect expected = program;
  expected.resize(1536, 0xFF);
  const bool done = std::string(c.result) == "done";
  if (done) {
    EXPECT_EQ(flashOf1500(), expected);
  }
  EXPECT_EQ(job->heldIncomplete(), done ? Str() : Str(u"The controller may hold an incomplete program: download it again!"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Mode1InDoubt,
    ::testing::Values(DoubtCase{"EveryAnswerInTime", 1, {}, Break::None, false, "done"},
                      DoubtCase{"AHelloSentTwiceThenShownInStep", 45, {}, Break::None, false, "done"},
                      DoubtCase{"FirstHelloLate", 1, {}, Break::None, false, "done", {{0, {60}}}},
                      DoubtCase{"FirstHelloLateThenALateBlock", 1, 540, Break::None, true, "done", {{0, {60}}}},
                      DoubtCase{"TheProofAnsweredLateIsTriedAgain", 1, {}, Break::None, false, "done", {{0, {60}}}, {{2, 500}}},
                      DoubtCase{"EveryProofAnsweredTwice", 1, {}, Break::ReadTwice, true, "done", {{0, {60}}}, {}, false, {}, 3},
                      DoubtCase{"OwedHelloAnswersLaterAndLater", 1, {}, Break::None, false, "done", {}, {{0, 60}, {1, 150}, {2, 400}}, true},
                      DoubtCase{"OwedHelloAnswersLaterStill", 1, {}, Break::None, false, "done", {}, {{0, 55}, {1, 300}, {2, 1500}}, true},
                      DoubtCase{"AnOwedAnswerInsideTheProof", 1, {}, Break::None, false, "done", {}, {{0, 60}, {1, 250}, {2, 600}}, true},
                      DoubtCase{"FiveAnswersLaterAndLater", 1, {}, Break::None, true, "done", {},
                                {{0, 60}, {1, 150}, {2, 400}, {3, 900}, {4, 2000}}, true},
                      DoubtCase{"AReReadsAnswerAfterTheSettling", 1, {}, Break::None, true, "Program and flash are different", {},
                                {{4, 540}, {11, 1300}, {12, 1200}}, false, 0x8000, -1, true},
                      DoubtCase{"LateBlockAnswers", 1, 540, Break::None, true, "done"},
                      DoubtCase{"LateAndTheFlashDiffers", 1, 540, Break::ReadWrong, true, "Program and flash are different"},
                      // Every answer in time, but the blocks read back differ from the image.
                      DoubtCase{"InTimeAndTheReadDiffers", 1, {}, Break::ReadWrong, true, "Program and flash are different"},
                      // The hello's answer again 20 ms later stands in for the lost "not blank":
                      // the second blank check hears "not blank", so the flash is erased after all,
                      // and every answer after is explained.
                      DoubtCase{"AHelloAnsweredTwiceAndNotBlankLost", 1, {}, Break::None, false, "done",
                                {}, {}, true, {}, -1, false, {{0, 20}}, {1}},
                      // The same with "not blank" 300 ms late: the second blank check takes it,
                      // its own answer right behind it, and the flash is erased and read back.
                      DoubtCase{"AHelloAnsweredTwiceAndNotBlankLate", 1, {}, Break::None, true,
                                "done", {}, {{1, 300}}, true, {}, -1, false, {{0, 20}}},
                      // Answered at once and again 40 ms later, the hello's second answer comes
                      // with the blank check's "not blank".
                      DoubtCase{"AHelloAnsweredTwice", 1, {}, Break::None, true, "done", {}, {}, true, {}, -1, false, {{0, 40}}},
                      DoubtCase{"ANotBlankAnsweredTwice", 1, {}, Break::None, true, "done", {}, {}, true, {}, -1, false, {{1, 20}}},
                      DoubtCase{"ABlankAnsweredTwice", 1, {}, Break::None, true, "done", {}, {}, false, {}, -1, false, {{1, 20}}},
                      // The last block's answer again 20 ms later passes for the last hello's,
                      // whose own comes 20 ms after that, in the quiet the job then listens to.
                      DoubtCase{"TheLastBlockAnsweredTwiceAndTheHelloLate", 1, {}, Break::None, true, "done", {},
                                {{8, 40}}, false, {}, -1, false, {{7, 20}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An old program alike to the image in every block the proof reads after the writes, and unlike it
// in one between them, under a blank answer that the hello's, sent twice, faked: the flash must
// not end as a mix of both programs.
TEST_F(Mode1, AFakedBlankOverAnOldProgramAlikeButInTheMiddleIsErased) {
  const bVect program(2560, 0x5C);  // 0x4000, 0x4200; 0x8000, 0x8200, 0x8400
  controller.blank = false;
  for (uint32_t at : {0x4000u, 0x4200u, 0x8000u, 0x8400u}) controller.flash[at] = bVect(512, 0x5C);
  controller.flash[0x8200] = bVect(512, 0x0F);
  controller.repeatedAnswerMs = {{0, 20}};
  controller.lostAnswers = {1};
  make(program);
  const std::string result = runOperation();
  EXPECT_TRUE(logged(programLog, "Start erase")) << "the blank answer was taken";
  if (result == "done") {
    EXPECT_EQ(controller.flash[0x8200], bVect(512, 0x5C));
  } else {
    EXPECT_EQ(job->heldIncomplete(), Str(u"The controller may hold an incomplete program: download it again!"));
  }
}

// The blank check's own answer lost (none), or this much late.
using BlankAnswer = std::optional<uint64_t>;

class Mode1FakedBlank : public Mode1, public ::testing::WithParamInterface<std::tuple<uint64_t, BlankAnswer>> {
 protected:
  // An old program whose first block is erased and whose others hold the image's bytes, so that
  // every write takes and every block read back after the writes is the image's, with a tail past
  // the image's end (0x8200 to the end of region 1) that no write touches.
  void loadOldProgram(const bVect& program) {
    controller.blank = false;
    controller.flash[0x4200] = bVect(program.begin() + 512, program.begin() + 1024);
    controller.flash[0x8000] = bVect(program.begin() + 1024, program.end());
    for (uint32_t at = 0x8200; at < 0x9000; at += 512) controller.flash[at] = bVect(512, 0x0F);
  }
  // The image in its blocks, and nothing but 0xFF anywhere else.
  bool holdsExactly(const bVect& expected) {
    const auto erased = [](const auto& block) { return block.first > 0x8000 ? block.second == bVect(512, 0xFF) : true; };
    return flashOf1500() == expected && std::all_of(controller.flash.begin(), controller.flash.end(), erased);
  }
};

// The hello's answer sent again (at once, or 20 to 100 ms later) passes for the blank check's,
// which is lost or comes late, over an old program the first block of which reads back erased:
// the flash must be erased all the same, its tail too, so the download ends with the image and
// only the image in the flash. The faults come once, and the job, erasing, gets there.
TEST_P(Mode1FakedBlank, NeverLeavesAnOldProgramInTheFlash) {
  const auto& [helloCopyMs, blankAnswer] = GetParam();
  bVect program(1536, 0xFF);
  for (size_t i = 0; i < 1500; ++i) program[i] = static_cast<uint8_t>(i * 7 + 1);
  loadOldProgram(program);
  controller.repeatedAnswerMs = {{0, helloCopyMs}};
  if (blankAnswer) controller.lateAnswerMs = {{1, *blankAnswer}};
  else controller.lostAnswers = {1};
  make(bVect(program.begin(), program.begin() + 1500));
  EXPECT_EQ(runOperation(), "done");
  EXPECT_EQ(sent(0x38).size(), 1u) << "the erase went out";
  EXPECT_TRUE(holdsExactly(program));
}

INSTANTIATE_TEST_SUITE_P(Table, Mode1FakedBlank,
                         ::testing::Combine(::testing::Values(0, 20, 60, 100),
                                            ::testing::Values(BlankAnswer{}, BlankAnswer{60}, BlankAnswer{300}, BlankAnswer{1000})),
                         [](const auto& info) {
                           const BlankAnswer late = std::get<1>(info.param);
                           return "HelloAgainAfter" + std::to_string(std::get<0>(info.param)) + "Ms" +
                                  (late ? "BlankLate" + std::to_string(*late) + "Ms" : std::string("BlankLost"));
                         });

struct BlankCase {
  const char* name;
  std::map<size_t, std::vector<uint64_t>> helloAnswerMs;
  bool erased;
  std::map<size_t, uint64_t> lateAnswerMs = {};
};

void PrintTo(const BlankCase& c, std::ostream* out) { *out << c.name; }

class Mode1BlankFlash : public Mode1, public ::testing::WithParamInterface<BlankCase> {};

// A blank flash skips the erase on two blank checks after a greeting in step: a hello answered at
// once, one sent again whose every sending was answered, or one whose kernel the proof then showed
// in step. A hello answered with a byte
// after its answer, or a greeting the proof could not show in step, leaves answers owed, each of
// which may come again and pass for a "blank": the flash is erased, though every answer since says
// "blank".
TEST_P(Mode1BlankFlash, SkipsTheEraseOnlyAfterAGreetingInStep) {
  controller.helloAnswerMs = GetParam().helloAnswerMs;
  controller.lateAnswerMs = GetParam().lateAnswerMs;
  make(bVect(1500, 0x5C));
  EXPECT_EQ(runOperation(), "done");
  EXPECT_EQ(sent(0x38).size(), GetParam().erased ? 1u : 0u);
  EXPECT_EQ(sent(0x48).size(), 2u) << "the second blank check shows the first, or the one after the erase shows it";
}

INSTANTIATE_TEST_SUITE_P(Table, Mode1BlankFlash,
                         ::testing::Values(BlankCase{"HelloAnsweredAtOnce", {}, false},
                                           BlankCase{"HelloSentAgainThenShownInStep", {{0, {60}}}, false},
                                           BlankCase{"HelloAnsweredTwice", {{0, {1, 5}}}, true},
                                           // Every hello answered, each once: nothing is owed, whatever the
                                           // proof's reads would say.
                                           BlankCase{"EveryHelloAnsweredOnce", {{0, {60}}}, false,
                                                     {{2, 500}, {3, 500}, {4, 500}, {5, 500}, {6, 500}}},
                                           // The first hello missed, a copy answered late: the answers
                                           // cannot be counted, and every read of the proof is answered
                                           // past its wait.
                                           BlankCase{"HelloSentAgainNotShownInStep", {{0, {}}, {1, {60}}}, true,
                                                     {{2, 500}, {3, 500}, {4, 500}, {5, 500}, {6, 500}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the stop comes: this long after the n-th frame of a command went out, while the job awaits
// its answer or listens to the quiet after it.
struct StopCase {
  const char* name;
  uint8_t command;
  size_t nth;
  uint64_t afterMs;
  bool blank;
  std::map<size_t, std::vector<uint64_t>> helloAnswerMs = {};
  std::map<size_t, uint64_t> lateAnswerMs = {};
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class Mode1Stops : public Mode1, public ::testing::WithParamInterface<StopCase> {};

// A stop in the greeting or a blank check, its answer 3 s late, or in the 30 ms of quiet after a
// "blank": the job ends aborted there, nothing goes out after the stop (no erase, no write, not even
// the hello sent again), and the flash, never touched, is not said to hold a program cut short.
TEST_P(Mode1Stops, EndTheJobBeforeTheFlashIsTouched) {
  const StopCase& c = GetParam();
  controller.blank = c.blank;
  controller.helloAnswerMs = c.helloAnswerMs;
  controller.lateAnswerMs = c.lateAnswerMs;
  make(bVect(1500, 0x5C));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  job->shareTerminateRequest(stop);
  uint64_t stopMs = 0;
  line.onTick([&] {
    size_t seen = 0;
    for (const ScriptedLine::Sent& s : line.sent)
      if (stopMs == 0 && s.bytes[0] == c.command && ++seen == c.nth && line.monotonicMs() >= s.atMs + c.afterMs) {
        stopMs = line.monotonicMs();
        *stop = true;
      }
  });
  std::string result = "done";
  try {
    result = runOperation();
  } catch (const DwlJet::Abort&) {
    result = "aborted";
  }
  EXPECT_EQ(result, "aborted");
  ASSERT_NE(stopMs, 0u);
  EXPECT_LE(line.sent.back().atMs, stopMs) << "a frame went out after the stop";
  EXPECT_LE(line.monotonicMs(), stopMs + 50) << "the wait ran on after the stop";
  EXPECT_TRUE(sent(0x38).empty()) << "the erase went out";
  EXPECT_TRUE(sent(0x08).empty()) << "a write went out";
  EXPECT_EQ(job->heldIncomplete(), Str());
}

INSTANTIATE_TEST_SUITE_P(Table, Mode1Stops,
                         ::testing::Values(StopCase{"InTheGreeting", 0xE8, 1, 1000, false, {{0, {3000}}}},
                                           StopCase{"InTheFirstBlankCheck", 0x48, 1, 1000, false, {}, {{1, 3000}}},
                                           StopCase{"InTheSecondBlankCheck", 0x48, 2, 1000, true, {}, {{2, 3000}}},
                                           StopCase{"InTheQuietAfterABlank", 0x48, 1, 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the block's data was held up between the write command and the data.
enum class HeldUp { JobStopped, DataInWriteThread, YesLate };

struct HeldUpCase {
  const char* name;
  HeldUp where;
};

void PrintTo(const HeldUpCase& c, std::ostream* out) { *out << c.name; }

class Mode1HeldUp : public Mode1, public ::testing::WithParamInterface<HeldUpCase> {};

// The second block's data leave the port later than the kernel waits for them: the kernel takes
// them for commands, and the 0xE8 in them is answered yes as the block would be. The block is
// missing, and the read-back says so, whoever held the data up: the job (300 ms without a look at
// the port once the second write command is out), the port's write thread (the block kept 300 ms
// in its hands), or the kernel's yes, 1.1 s late for a kernel that counts its second of waiting
// from the command (a yes held in an adapter), within the job's 1.5 s wait for it.
TEST_P(Mode1HeldUp, DataPastTheKernelsWaitIsReadBack) {
  const HeldUp where = GetParam().where;
  controller.dataWaitMs = where == HeldUp::YesLate ? 1000 : 5;
  if (where == HeldUp::YesLate) controller.lateAnswerMs = {{5, 1100}};  // hello, the two blank checks, block 1, command 2
  bVect program(1500, 0x5C);
  program[512] = 0xE8;
  make(program);
  bool held = where == HeldUp::YesLate;
  line.onWait([&] {
    if (held) return;
    line.settle();
    if (sent(0x08).size() < 2) return;
    held = true;
    if (where == HeldUp::JobStopped) line.sleepMs(300);
    else line.holdOutput(300);
  });
  EXPECT_EQ(runOperation(), "Program and flash are different");
  EXPECT_TRUE(logged(programLog, "the kernel may have given up waiting for it"));
}

INSTANTIATE_TEST_SUITE_P(Table, Mode1HeldUp,
                         ::testing::Values(HeldUpCase{"TheJobStopped", HeldUp::JobStopped},
                                           HeldUpCase{"TheDataInThePortsWriteThread", HeldUp::DataInWriteThread},
                                           HeldUpCase{"TheYesLateForAKernelCountingFromTheCommand", HeldUp::YesLate}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UploadCase {
  const char* name;
  std::map<size_t, uint64_t> lateAnswerMs;
  const char* result;
};

void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.name; }

class Mode1Uploads : public Mode1, public ::testing::WithParamInterface<UploadCase> {};

// The upload reads the whole area, ten blocks each of its own contents, the way the read-back
// does: neither an answer owed to a resent hello nor a re-read's late reply puts one block's
// contents in another's place. A file is written only when it holds the flash.
TEST_P(Mode1Uploads, AWrittenFileHoldsTheFlash) {
  const UploadCase& c = GetParam();
  controller.lateAnswerMs = c.lateAnswerMs;
  bVect area;
  uint8_t fill = 1;
  for (uint32_t at = 0x4000; at < 0x9000; at = at == 0x4200 ? 0x8000 : at + 512) {
    controller.flash[at] = bVect(512, fill++);
    area.insert(area.end(), controller.flash[at].begin(), controller.flash[at].end());
  }
  testsupport::TempFolder folder;
  const std::filesystem::path file = folder / "prog.bin";
  testsupport::TempFolder::write(file, "the user's program");
  make({});
  job->param(u"prgPath") = Str(file.c_str());
  job->open(u"COM90");
  std::string result = "done";
  try {
    Varnu::CTRLJET::runUpload(*job);
  } catch (const std::exception& e) {
    result = e.what();
  }
  EXPECT_EQ(result, c.result);
  const std::string held = testsupport::TempFolder::read(file);
  EXPECT_TRUE(held == (result == "done" ? std::string(area.begin(), area.end()) : "the user's program"))
      << held.size() << " bytes, the first ones " << held.substr(0, 24);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Mode1Uploads,
    ::testing::Values(UploadCase{"InTime", {}, "done"},
                      UploadCase{"OwedHelloAnswersLaterAndLater", {{0, 60}, {1, 150}, {2, 400}}, "done"},
                      UploadCase{"AReReadsAnswerAfterTheSettling", {{2, 1300}, {3, 1200}}, "done"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
  const char* name;
  Break broken;
  int brokenReads;
  const char* result;
  size_t reads;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class Mode1Reads : public Mode1, public ::testing::WithParamInterface<ReadCase> {};

// A read changes nothing: a reply cut short or damaged is read again after the line settles, up to
// four reads of a block in all, and only then ends the run. 700 bytes are two blocks.
TEST_P(Mode1Reads, ADamagedReplyIsReadAgain) {
  const ReadCase& c = GetParam();
  controller.broken = c.broken;
  controller.brokenReads = c.brokenReads;
  make(bVect(700, 0x33));
  EXPECT_EQ(run(), c.result);
  EXPECT_EQ(sent(0x28).size(), c.reads);
  EXPECT_TRUE(logged(programLog, "read again after: Read block error"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Mode1Reads,
    ::testing::Values(ReadCase{"CrcErrorOnce", Break::ReadCrc, 1, "done", 3},
                      ReadCase{"StaleYesBeforeTwoReplies", Break::ReadAfterStaleYes, 2, "done", 4},
                      ReadCase{"CutShortOnce", Break::ReadEnd, 1, "done", 3},
                      ReadCase{"CrcErrorThreeTimes", Break::ReadCrc, 3, "done", 5},
                      ReadCase{"CrcErrorEveryTime", Break::ReadCrc, -1, "Read block error: CRC Error!", 4},
                      ReadCase{"CutShortEveryTime", Break::ReadEnd, -1, "Read block error!", 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ctrljettest

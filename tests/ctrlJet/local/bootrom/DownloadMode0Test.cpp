// Download mode 0 against a scripted boot ROM and kernel on the virtual clock: the frames byte
// for byte, the walk through the flash blocks and each way a step fails.
#include <gtest/gtest.h>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/KernelReplies.h"
#include "ctrlJet/support/ScriptedLine.h"
#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/bootrom/DownloadMode0.h"
#include "ctrlJet/local/bootrom/KernelFrames.h"
#include "framework/Excpt.h"
#include "support/RecordingDialogs.h"
#include "support/ScopedRegistry.h"
#include "support/TempProgramLog.h"

namespace ctrljettest {
namespace {

using Answers = std::vector<ScriptedLine::Answer>;
using Varnu::CTRLJET::DwlStatus;
using Varnu::CTRLJET::dwlStatus;

// What a well-behaved boot ROM and kernel answer, 1 ms after each frame.
struct Controller0 {
  uint8_t transferUnit = 140;
  uint8_t writeStatus = 0;
  uint64_t unitAnswerMs = 1;  // the transfer unit's answer, the kernel's first
  std::function<bVect(const bVect&)> override;  // an answer of its own for some frames
  Answers operator()(const bVect& frame) const {
    if (override) {
      bVect own = override(frame);
      if (!own.empty() || frame[0] == 0xED) return own.empty() ? Answers{} : Answers{{1, own}};
    }
    switch (frame[0]) {
      case 0x18: return {{1, {0x11}}};
      case 0x00: return {{1, {0x01}}};
      case 0x40: return {{1, {0x00}}};
      case 0xFE: return {{unitAnswerMs, kernelReply({0xFE, transferUnit})}};
      case 0xEF: return {{1, kernelReply({0xEF, 0x00, 0x00}, 1)}};
      case 0xED: return {{1, kernelReply({0xED, writeStatus})}};
      default: return {};
    }
  }
};

class Mode0 : public ::testing::Test {
 protected:
  void make(const JobParameters& params, const bVect& program, const bVect& kernel = {}) {
    JobParameters all{{u"DownloadMode", u"0"}, {u"BIROMRate", u"9600"}, {u"KernelRate", u"57600"}, {u"InitRam", u"0x8000"}};
    for (const auto& [key, value] : params) all[key] = value;
    job = makeJob(all, 0, u"COM90", program, kernel);
    line.attach(*job, "COM90");
    line.answer([this](size_t, const bVect& frame) { return controller(frame); });
    dwlStatus().resetForJob();
  }
  void openAndRun(const std::function<void(DwlJet&)>& step) {
    job->open(u"COM90");
    step(*job);
    line.settle();
  }
  std::vector<bVect> sentFrames() const {
    std::vector<bVect> frames;
    for (const ScriptedLine::Sent& s : line.sent) frames.push_back(s.bytes);
    return frames;
  }
  // The writes as (address, data length).
  std::vector<std::pair<uint32_t, size_t>> writes() const {
    std::vector<std::pair<uint32_t, size_t>> result;
    for (const bVect& f : sentFrames())
      if (f[0] == 0xED) result.push_back({f[1] | f[2] << 8 | f[3] << 16, static_cast<size_t>(f[4] | f[5] << 8)});
    return result;
  }
  std::string raisedBy(const std::function<void(DwlJet&)>& step) {
    try {
      openAndRun(step);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "nothing raised";
  }

  testsupport::ScopedRegistry registry{""};
  testsupport::TempProgramLog programLog;
  testsupport::RecordingDialogs dialogs;
  ScriptedLine line;
  Controller0 controller;
  std::unique_ptr<DwlJet> job;
};

const JobParameters TwoBlocks{{u"FlashBaseAddr", u"0x10000"}, {u"FlashBlocks", u"2"}, {u"From0", u"0"}, {u"Length0", u"300"},
                              {u"From1", u"0x1000"}, {u"Length1", u"300"}, {u"GeneralTimeOut", u"100"}};

bVect mode0Pattern(size_t size) {
  bVect bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(KernelFrames, TheTransferUnitCommandCarriesItsTrailer) {
  bVect frame{0xFE};
  Varnu::CTRLJET::appendCmdTrailer(frame);
  EXPECT_EQ(frame, (bVect{0xFE, 0x07, 0x1B, 0x00}));
  EXPECT_EQ(Varnu::CTRLJET::kernelTrailer(0x3EC0), 0x001B07u);
}

TEST_F(Mode0, TheKernelGoesInLoadFramesEachAfterASync) {
  make({}, {}, {0x11, 0x22, 0x33, 0x44});
  openAndRun(Varnu::CTRLJET::dwlKernel);
  EXPECT_EQ(sentFrames(), (std::vector<bVect>{{0x18}, {0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x2E}, {0x40, 0, 0, 0, 0}}));
  EXPECT_EQ(dwlStatus().snapshot().dwlPhaseText, Str(u"Jump to run"));
}

// Chunks of 4090 bytes: each load frame fits the 4096-byte output buffer.
TEST_F(Mode0, AKernelOf6000BytesGoesInTwoFramesThatFitThePort) {
  make({}, {}, mode0Pattern(6000));
  openAndRun(Varnu::CTRLJET::dwlKernel);
  std::vector<bVect> frames = sentFrames();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0], bVect{0x18});
  EXPECT_EQ(frames[1].size(), 4096u);
  EXPECT_EQ(frames[2], bVect{0x18});
  EXPECT_EQ(frames[3].size(), 1910u + 6);
  EXPECT_EQ((bVect{frames[3][1], frames[3][2]}), (bVect{0x8F, 0xFA}));
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(Mode0, TheLoadAddressWrapsAt16Bits) {
  make({{u"InitRam", u"0xFFF0"}}, {}, mode0Pattern(32));
  openAndRun(Varnu::CTRLJET::dwlKernel);
  EXPECT_EQ((bVect{sentFrames()[1][1], sentFrames()[1][2]}), (bVect{0xFF, 0xF0}));
  EXPECT_EQ(dwlStatus().snapshot().dwlAddress, 0x0010u);
}

TEST_F(Mode0, AnEmptyKernelSendsOnlyTheJump) {
  make({}, {});
  openAndRun(Varnu::CTRLJET::dwlKernel);
  EXPECT_EQ(sentFrames(), (std::vector<bVect>{{0x40, 0, 0, 0, 0}}));
}

TEST_F(Mode0, TwoBlocksAreWalkedInChunksThatNeverCrossABlockEnd) {
  make(TwoBlocks, mode0Pattern(600));
  openAndRun(Varnu::CTRLJET::dwlProg);
  EXPECT_EQ(sentFrames().front(), (bVect{0xFE, 0x07, 0x1B, 0x00}));
  EXPECT_EQ(writes(), (std::vector<std::pair<uint32_t, size_t>>{
                          {0x10000, 128}, {0x10080, 128}, {0x10100, 44}, {0x11000, 128}, {0x11080, 128}, {0x11100, 44}}));
  EXPECT_EQ(job->blockSize, 140);
  EXPECT_EQ(dwlStatus().snapshot().dwlPhaseText, Str(u"End download"));
  EXPECT_EQ(dwlStatus().snapshot().dwlAddress, 0x1112Cu);
}

// Only a chip erase makes an all-0xFF chunk safe to leave out: without it the old contents stay.
TEST_F(Mode0, ErasedChunksAreSkippedOnlyAfterTheChipEraseAndWithoutAFullDownload) {
  bVect image(300, 0xFF);
  image[128] = 0x00;  // the second chunk's first byte
  const auto with = [](std::initializer_list<std::pair<const Str, Str>> extra) {
    JobParameters p = TwoBlocks;
    for (const auto& [key, value] : extra) p[key] = value;
    return p;
  };
  make(with({{u"UseEraseChip", u"1"}, {u"EraseChipTimeout", u"100"}}), image);
  openAndRun(Varnu::CTRLJET::dwlProg);
  EXPECT_EQ(writes(), (std::vector<std::pair<uint32_t, size_t>>{{0x10080, 128}}));
  EXPECT_EQ(dwlStatus().snapshot().dwlAddress, 0x1012Cu) << "skipped chunks still advance";
  for (const JobParameters& params : {with({{u"UseEraseChip", u"0"}}), with({{u"UseEraseChip", u"1"}, {u"EraseChipTimeout", u"100"}, {u"FullDownload", u"1"}})}) {
    line.sent.clear();
    make(params, image);
    openAndRun(Varnu::CTRLJET::dwlProg);
    EXPECT_EQ(writes(), (std::vector<std::pair<uint32_t, size_t>>{{0x10000, 128}, {0x10080, 128}, {0x10100, 44}}));
  }
}

TEST_F(Mode0, TheErasePathSendsTheBaseAddressFirst) {
  make([] { JobParameters p = TwoBlocks; p[u"UseEraseChip"] = u"1"; p[u"EraseChipTimeout"] = u"3000"; return p; }(), mode0Pattern(10));
  openAndRun(Varnu::CTRLJET::dwlProg);
  bVect erase = sentFrames()[1];
  EXPECT_EQ(bVect(erase.begin(), erase.begin() + 4), (bVect{0xEF, 0x00, 0x00, 0x01}));
  EXPECT_TRUE(logged(programLog, "Try erasing chip with timeout of: 3000"));
}

TEST_F(Mode0, AHexadecimalFlagIsNoFlag) {
  make([] { JobParameters p = TwoBlocks; p[u"UseEraseChip"] = u"0x1"; return p; }(), mode0Pattern(10));
  openAndRun(Varnu::CTRLJET::dwlProg);
  EXPECT_EQ(sentFrames()[1][0], 0xED);
  EXPECT_TRUE(logged(programLog, "Not try erasing chip!"));
}

struct Mode0Failure {
  const char* name;
  std::function<void(Controller0&)> arrange;
  const char* message;
  // Whether the erase or a write had gone when it failed: only then may the flash hold part of
  // the program, and the job says so.
  bool flashTouched = false;
};

void PrintTo(const Mode0Failure& f, std::ostream* out) { *out << f.name; }

class Mode0Failures : public Mode0, public ::testing::WithParamInterface<Mode0Failure> {};

TEST_P(Mode0Failures, EndTheStepWithTheirText) {
  GetParam().arrange(controller);
  make([] { JobParameters p = TwoBlocks; p[u"UseEraseChip"] = u"1"; p[u"EraseChipTimeout"] = u"100"; return p; }(), mode0Pattern(300),
       mode0Pattern(20));
  EXPECT_EQ(raisedBy([](DwlJet& j) {
              Varnu::CTRLJET::dwlKernel(j);
              Varnu::CTRLJET::dwlProg(j);
            }),
            GetParam().message);
  EXPECT_EQ(job->heldIncomplete(),
            GetParam().flashTouched ? localText(Varnu::CTRLJET::LocalText::STR_MSG_MAY_HOLD_INCOMPLETE_PROGRAM) : Str());
}

auto answering(uint8_t command, bVect reply) {
  return [command, reply](Controller0& c) {
    c.override = [command, reply](const bVect& frame) { return frame[0] == command ? reply : bVect{}; };
  };
}

INSTANTIATE_TEST_SUITE_P(
    Table, Mode0Failures,
    ::testing::Values(Mode0Failure{"NoSyncAnswer", answering(0x18, {0x00}), "No BiRom response!"},
                      Mode0Failure{"LoadRefused", answering(0x00, {0x02}), "BiRom Download error!"},
                      Mode0Failure{"PayloadWithoutItsByte", answering(0xFE, {0xFE, 0xFE, 0x00}), "Bad kernel response 2!"},
                      Mode0Failure{"OneByte", answering(0xFE, {0xFE}), "Bad kernel response 1!"},
                      Mode0Failure{"WrongEcho", answering(0xFE, {0x55, 0x66}), "Bad kernel response 2!"},
                      Mode0Failure{"UnitOf12", [](Controller0& c) { c.transferUnit = 12; }, "Bad kernel response 2!"},
                      Mode0Failure{"UnitOf8", [](Controller0& c) { c.transferUnit = 8; }, "Bad kernel response 2!"},
                      Mode0Failure{"EraseGarbled", answering(0xEF, {0x55}), "Bad kernel response 1!", true},
                      Mode0Failure{"EraseStatus", answering(0xEF, kernelReply({0xEF, 0x00, 0x01}, 1)), "Cannot erase chip!", true},
                      Mode0Failure{"WriteStatus", [](Controller0& c) { c.writeStatus = 1; }, "Cannot program chip!", true},
                      Mode0Failure{"WriteChecksum", answering(0xED, {0xED, 0x00, 0xEE, 0x00}), "Bad kernel response 2!", true},
                      Mode0Failure{"WriteUnanswered", answering(0xED, {}), "No kernel response!", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A kernel that takes frameMs to take and answer each frame, one after the other (a frame sent
// while it is busy waits its turn), as a kernel behind a paced line does; the answer to write
// number `twice` (from 1) goes out again copyMs after the first; write number `slow` takes slowMs.
struct InOrderKernel {
  uint64_t frameMs;
  size_t twice = 0;
  uint64_t copyMs = 0;
  size_t slow = 0;
  uint64_t slowMs = 0;
  uint64_t freeAtMs = 0;
  size_t writes = 0;

  Answers answer(uint64_t nowMs, const bVect& frame, const Controller0& plain) {
    Answers answers = plain(frame);
    if (answers.empty()) return answers;
    const bool write = frame[0] == 0xED;
    if (write) ++writes;
    freeAtMs = std::max(freeAtMs, nowMs) + (write && writes == slow ? slowMs : frameMs);
    const uint64_t afterMs = freeAtMs - nowMs;
    answers.front().afterMs = afterMs;
    if (write && writes == twice) answers.push_back({afterMs + copyMs, answers.front().bytes});
    return answers;
  }
};

struct ExplainedCase {
  const char* name;
  InOrderKernel kernel;
  bool confirmed;
  // Whether a write went before the job ended: only then may the flash hold part of the program.
  bool written = true;
};

void PrintTo(const ExplainedCase& c, std::ostream* out) { *out << c.name; }

class Mode0EveryByte : public Mode0, public ::testing::WithParamInterface<ExplainedCase> {};

// Six writes. The kernel's answers carry no address: a copy of one passes for the next write's,
// and every answer after it is taken one write early, so the last write's own comes after the job
// took "its" answer. Only the bytes can tell: any one that no command explains ends the download
// with the flash not confirmed.
TEST_P(Mode0EveryByte, OrTheFlashIsNotConfirmed) {
  InOrderKernel kernel = GetParam().kernel;
  make([] { JobParameters p = TwoBlocks; p[u"GeneralTimeOut"] = u"3000"; return p; }(), mode0Pattern(600));
  line.answer([&](size_t, const bVect& frame) { return kernel.answer(line.monotonicMs(), frame, controller); });
  const std::string raised = raisedBy(Varnu::CTRLJET::dwlProg);
  if (GetParam().confirmed) {
    EXPECT_EQ(raised, "nothing raised");
    EXPECT_EQ(writes().size(), 6u);
    EXPECT_TRUE(job->heldIncomplete().empty());
  } else {
    EXPECT_EQ(Str(raised.c_str()), localText(Varnu::CTRLJET::LocalText::STR_MSG_FLASH_NOT_CONFIRMED));
    EXPECT_EQ(job->heldIncomplete(),
              GetParam().written ? localText(Varnu::CTRLJET::LocalText::STR_MSG_MAY_HOLD_INCOMPLETE_PROGRAM) : Str());
    EXPECT_EQ(!writes().empty(), GetParam().written);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Mode0EveryByte,
    ::testing::Values(ExplainedCase{"InStep", {25}, true}, ExplainedCase{"InStepAndSlow", {150}, true},
                      ExplainedCase{"CopyBesideTheAnswer", {25, 2, 0}, false},
                      ExplainedCase{"CopyInTheNextWritesWait", {25, 2, 20}, false},
                      ExplainedCase{"CopyOfTheLastAnswer", {25, 6, 60}, false},
                      // The last write's own answer comes 150 ms after the one taken for it.
                      ExplainedCase{"CopyAtASlowKernel", {150, 3, 20}, false},
                      ExplainedCase{"CopyOfTheLastAnswerAtASlowKernel", {150, 6, 60}, false},
                      // The copy passes for the last write's answer, whose own comes a second
                      // later, long after any quiet: it comes where the query's answer is due.
                      ExplainedCase{"CopyBeforeASlowLastWrite", {25, 5, 20, 6, 1000}, false},
                      // The transfer unit's answer is already late: nothing is written.
                      ExplainedCase{"AnsweredAfterTheWait", {3500}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The kernel's commands as a paced line lets them through, a few bytes at a time.
struct KernelFrameSplitter {
  bVect pending;
  std::vector<bVect> frames;

  size_t frameLength() const {
    if (pending.empty()) return 0;
    switch (pending[0]) {
      case 0xFE: return 4;
      case 0xEF: return 7;
      default: return pending.size() < 6 ? 0 : size_t{9} + (pending[4] | pending[5] << 8);
    }
  }
  std::vector<bVect> take(const bVect& bytes) {
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    std::vector<bVect> whole;
    for (size_t length = frameLength(); length != 0 && pending.size() >= length; length = frameLength()) {
      whole.emplace_back(pending.begin(), pending.begin() + static_cast<long>(length));
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
    }
    frames.insert(frames.end(), whole.begin(), whole.end());
    return whole;
  }
};

// A write frame takes 24 ms on a 57600 baud wire; the copy of the second write's answer comes
// 5 ms after it, while the third write is still going out. Taken for the third write's answer, it
// must not let the fourth write purge the third off the line: each command reaches the kernel
// whole, and the one answer too many leaves the flash not confirmed.
TEST_F(Mode0, AnAnswerTakenWhileItsFrameIsStillOnTheWireCutsNothingOff) {
  make([] { JobParameters p = TwoBlocks; p[u"GeneralTimeOut"] = u"3000"; return p; }(), mode0Pattern(600));
  line.device->setPacing(true, 57600);
  InOrderKernel kernel{2, 2, 5};
  KernelFrameSplitter splitter;
  line.answer([&](size_t, const bVect& bytes) {
    Answers answers;
    for (const bVect& frame : splitter.take(bytes))
      for (ScriptedLine::Answer& a : kernel.answer(line.monotonicMs(), frame, controller)) answers.push_back(std::move(a));
    return answers;
  });
  const std::string raised = raisedBy(Varnu::CTRLJET::dwlProg);
  EXPECT_EQ(Str(raised.c_str()), localText(Varnu::CTRLJET::LocalText::STR_MSG_FLASH_NOT_CONFIRMED));
  EXPECT_TRUE(splitter.pending.empty());
  for (const bVect& frame : splitter.frames) {
    bVect whole(frame.begin(), frame.end() - 3);
    Varnu::CTRLJET::appendCmdTrailer(whole);
    EXPECT_EQ(whole, frame) << "a command cut off on the line";
  }
}

TEST_F(Mode0, AUnitOf13LeavesOneDataByte) {
  controller.transferUnit = 13;
  make(TwoBlocks, mode0Pattern(3));
  openAndRun(Varnu::CTRLJET::dwlProg);
  EXPECT_EQ(writes().size(), 3u);
}

// The terminate request is looked at before every chunk; the job then drives Set Run and closes.
TEST_F(Mode0, AnAbortBetweenChunksEndsTheJobAsAborted) {
  make(TwoBlocks, mode0Pattern(600), mode0Pattern(20));
  auto terminate = std::make_shared<std::atomic<bool>>(false);
  job->shareTerminateRequest(terminate);
  controller.override = [terminate, this](const bVect& frame) {
    if (frame[0] != 0xED) return bVect{};
    if (writes().size() == 2) *terminate = true;
    return kernelReply({0xED, 0x00});
  };
  job->Execute();
  DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 4);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download aborted!"));
  // Two writes went: the flash holds part of the program.
  EXPECT_EQ(end.dwlResultText, Str(u"Aborted! \n") + localText(Varnu::CTRLJET::LocalText::STR_MSG_MAY_HOLD_INCOMPLETE_PROGRAM));
  EXPECT_EQ(writes().size(), 2u);
  EXPECT_FALSE(line.device->linePeer().level(platform::serial::LineSignal::Dtr)) << "Set Run released DTR";
  EXPECT_FALSE(job->isOpen());
}

// A stop while the kernel's first answer is 3 s late: the job ends aborted at once, before the chip
// erase, and its result does not say the program may be cut.
TEST_F(Mode0, AStopWhileTheKernelsFirstAnswerIsLateEndsTheJobBeforeTheErase) {
  JobParameters params = TwoBlocks;
  params[u"GeneralTimeOut"] = u"5000";
  params[u"UseEraseChip"] = u"1";
  make(params, mode0Pattern(600), mode0Pattern(20));
  controller.unitAnswerMs = 3000;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  job->shareTerminateRequest(stop);
  uint64_t stopMs = 0;
  line.onTick([&] {
    for (const ScriptedLine::Sent& s : line.sent)
      if (stopMs == 0 && s.bytes[0] == 0xFE && line.monotonicMs() >= s.atMs + 1000) {
        stopMs = line.monotonicMs();
        *stop = true;
      }
  });
  job->Execute();
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 4);
  EXPECT_EQ(end.dwlResultText, Str(u"Aborted! "));
  ASSERT_NE(stopMs, 0u);
  EXPECT_LE(line.sent.back().atMs, stopMs) << "a frame went out after the stop";
  EXPECT_LE(line.monotonicMs(), stopMs + 50) << "the wait ran on after the stop";
  for (const bVect& frame : sentFrames()) EXPECT_NE(frame[0], 0xEF) << "the chip erase went out";
}

}  // namespace
}  // namespace ctrljettest

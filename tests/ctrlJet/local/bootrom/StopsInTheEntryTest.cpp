// A stop at every millisecond of a boot-ROM download's entry, from the job's own open to the first
// frame that erases the flash: the standby's pulse and its pauses, the download lines, the boot
// ROM's pause and frames, the kernel's load, its start and its greeting. The thread body runs
// against a scripted boot ROM and kernel on the virtual clock. Once the stop came, the job sends
// no byte and moves no line but the one return to run mode of a controller the entry holds, and
// ends aborted within a poll and that return, without saying the flash may hold a cut program.
#include <gtest/gtest.h>

#include "ctrlJet/local/DwlStatus.h"
#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/KernelReplies.h"
#include "ctrlJet/support/ScriptedLine.h"
#include "support/ScopedRegistry.h"
#include "support/TempProgramLog.h"

namespace ctrljettest {
namespace {

using Answers = std::vector<ScriptedLine::Answer>;
using platform::serial::LineEvent;
using Varnu::CTRLJET::DwlStatus;
using Varnu::CTRLJET::dwlStatus;

// Above the automatic port names, so that no real device answers to it.
constexpr const char* JobPort = "COM90";
// A stop is seen within a poll of 10 ms, or once a rate change under way has let the UART empty
// (18 characters at 9600 baud 8E1, 21 ms); the return to run mode of two lines takes 100 ms.
constexpr uint64_t StopToEndMs = 10 + 21 + 100;

// What the processor does as its lines move: with DTR alone, DTR raised holds it in its boot ROM;
// with DTR and RTS, DTR raised holds it in reset, and DTR let go starts the boot ROM while RTS is
// raised, its program otherwise.
enum class Held { Run, Reset, BootRom };

struct Lines {
  bool dtrAlone;
  bool dtr = false;
  bool rts = false;
  Held held = Held::Run;

  void move(const LineEvent& e) {
    const bool rose = e.signal == Dtr && e.on && !dtr;
    const bool fell = e.signal == Dtr && !e.on && dtr;
    (e.signal == Dtr ? dtr : rts) = e.on;
    if (rose) held = dtrAlone ? Held::BootRom : Held::Reset;
    if (fell) held = !dtrAlone && rts ? Held::BootRom : Held::Run;
  }
};

// The boot ROM and kernel of each mode, answering every frame of the entry 1 ms after it; the
// mode-1 kernel finds the flash not blank, so the erase follows.
Answers mode1(const bVect& frame) {
  switch (frame[0]) {
    case 0x00: return {{1, {static_cast<uint8_t>(frame[2] == 0x66 ? 0x46 : 0x69)}}};
    case 0x90:
    case 0x12:
    case 0x9F: return {{1, {0x69}}};
    case 0xE8: return {{1, {0x31}}};
    case 0x48: return {{1, {0x34}}};
    default: return {};
  }
}

Answers mode0(const bVect& frame) {
  switch (frame[0]) {
    case 0x18: return {{1, {0x11}}};
    case 0x00: return {{1, {0x01}}};
    case 0x40: return {{1, {0x00}}};
    case 0xFE: return {{1, kernelReply({0xFE, 140})}};
    default: return {};
  }
}

struct EntryCase {
  const char* name;
  JobParameters params;
  bool dtrAlone;
  std::function<Answers(const bVect&)> controller;
  uint8_t erase;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

// One run of the job, stopped afterOpenMs after its port opened (never, without one).
struct StoppedRun {
  DwlStatus end;
  uint64_t openMs = 0;
  uint64_t stopMs = 0;
  uint64_t endMs = 0;
  size_t sentAtStop = 0;
  std::vector<ScriptedLine::Sent> sent;
  std::vector<LineEvent> events;
};

class StopsInTheEntry : public ::testing::TestWithParam<EntryCase> {
 protected:
  StoppedRun run(std::optional<uint64_t> afterOpenMs) {
    testsupport::TempProgramLog programLog;
    ScriptedLine line;
    std::unique_ptr<DwlJet> job = makeJob(GetParam().params, 0, Str(JobPort), bVect(600, 0x5C), bVect(300, 0x5A));
    line.attach(*job, JobPort);
    line.answer([](size_t, const bVect& frame) { return GetParam().controller(frame); });
    auto request = std::make_shared<std::atomic<bool>>(false);
    job->shareTerminateRequest(request);
    StoppedRun run;
    line.onOpen([&] { run.openMs = line.monotonicMs(); });
    // What the port held when the stop came leaves first: it went before the stop.
    line.onTick([&] {
      if (!afterOpenMs || run.openMs == 0 || *request || line.monotonicMs() < run.openMs + *afterOpenMs) return;
      *request = true;
      line.settle();
      run.stopMs = line.monotonicMs();
      run.sentAtStop = line.sent.size();
    });
    dwlStatus().resetForJob();
    job->Execute();
    line.settle();
    run.end = dwlStatus().snapshot();
    run.endMs = line.monotonicMs();
    run.sent = line.sent;
    run.events = line.device->linePeer().events();
    return run;
  }
  // When the frame that erases the flash went, counted from the open.
  static std::optional<uint64_t> eraseAfterOpenMs(const StoppedRun& whole) {
    for (const ScriptedLine::Sent& s : whole.sent)
      if (s.bytes[0] == GetParam().erase) return s.atMs - whole.openMs;
    return std::nullopt;
  }
  // What the failed run did, in milliseconds from the open.
  static void showTimeline(const StoppedRun& run) {
    std::cout << "stop at " << run.stopMs - run.openMs << ", end at " << run.endMs - run.openMs << "\n";
    for (const LineEvent& e : run.events)
      std::cout << e.timeMs - run.openMs << (e.signal == Dtr ? " DTR " : " RTS ") << (e.on ? "on" : "off") << "\n";
    for (const ScriptedLine::Sent& s : run.sent)
      std::cout << s.atMs - run.openMs << " sent " << s.bytes.size() << " bytes from 0x" << std::hex << int{s.bytes[0]}
                << std::dec << "\n";
  }
  // The lines after the stop: nothing at all for a controller where the job found it, else the one
  // return to run mode, which takes it through reset at most.
  static void checkLinesAfterTheStop(const StoppedRun& stopped) {
    Lines lines{GetParam().dtrAlone};
    size_t i = 0;
    for (; i < stopped.events.size() && stopped.events[i].timeMs < stopped.stopMs; ++i) lines.move(stopped.events[i]);
    const bool held = lines.dtr || lines.rts;
    if (!held) {
      EXPECT_EQ(i, stopped.events.size()) << "a line moved for a controller the entry does not hold";
    }
    int returns = 0;
    for (; i < stopped.events.size(); ++i) {
      lines.move(stopped.events[i]);
      EXPECT_NE(lines.held, Held::BootRom) << "the boot ROM entered after the stop";
      if (lines.held == Held::Run) ++returns;
    }
    EXPECT_LE(returns, 1);
    EXPECT_FALSE(lines.dtr || lines.rts) << "the controller is left held";
  }
};

TEST_P(StopsInTheEntry, SendNothingAndMoveNoLineButTheReturnToRunMode) {
  const StoppedRun whole = run(std::nullopt);
  const std::optional<uint64_t> eraseMs = eraseAfterOpenMs(whole);
  ASSERT_TRUE(eraseMs) << "the job never reached the erase";
  for (uint64_t afterOpenMs = 0; afterOpenMs < *eraseMs; ++afterOpenMs) {
    SCOPED_TRACE("a stop " + std::to_string(afterOpenMs) + " ms after the open");
    const StoppedRun stopped = run(afterOpenMs);
    ASSERT_NE(stopped.stopMs, 0u);
    EXPECT_EQ(stopped.end.dwlJobState, 4);
    EXPECT_EQ(stopped.end.dwlResultText, Str(u"Aborted! ")) << "nothing may be cut";
    EXPECT_EQ(stopped.sent.size(), stopped.sentAtStop) << "a frame went after the stop";
    EXPECT_LE(stopped.endMs, stopped.stopMs + StopToEndMs) << "a pause or wait ran on";
    checkLinesAfterTheStop(stopped);
    if (::testing::Test::HasFailure()) return showTimeline(stopped);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopsInTheEntry,
    ::testing::Values(
        EntryCase{"Mode1TwoLines",
                  {{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"2"}, {u"BIROMRate", u"9600"}, {u"KernelRate", u"57600"},
                   {u"InitRam", u"0x0300"}, {u"FlashBaseAddr", u"0x4000"}, {u"MinFLASH", u"0x4000"},
                   {u"MaxFLASH", u"0x5000"}},
                  false, mode1, 0x38},
        EntryCase{"Mode1OneLine",
                  {{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"1"}, {u"BIROMRate", u"9600"}, {u"KernelRate", u"57600"},
                   {u"InitRam", u"0x0300"}, {u"FlashBaseAddr", u"0x4000"}, {u"MinFLASH", u"0x4000"},
                   {u"MaxFLASH", u"0x5000"}},
                  true, mode1, 0x38},
        EntryCase{"Mode0",
                  {{u"DownloadMode", u"0"}, {u"BIROMRate", u"9600"}, {u"KernelRate", u"57600"}, {u"InitRam", u"0x8000"},
                   {u"TimeActiveReset", u"1500"}, {u"FlashBaseAddr", u"0x10000"}, {u"FlashBlocks", u"1"},
                   {u"From0", u"0"}, {u"Length0", u"0x1000"}, {u"UseEraseChip", u"1"}, {u"EraseChipTimeout", u"3000"}},
                  true, mode0, 0xEF}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ctrljettest

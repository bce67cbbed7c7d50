// Length, data, timer and status triggers, checked by the dispatch cycle on a FakeDevice.
#include <gtest/gtest.h>

#include "SioTestSupport.h"

namespace ps = platform::serial;

namespace {

// Triggers are armed, then bytes, clock time or line changes are fed in, and the notifications
// sent by the dispatch cycle are compared with expected records in order. The fixture registers
// itself as the handler and normally reads the bytes a length notification announces, so later
// counts start afresh. Arriving bytes run a dispatch step themselves; timers, output and status
// changes need cycle, with StepStatus before it for modem lines and line errors.
struct Note {
  uint32_t msg;
  uint32_t wParam;
  uint32_t data;
  bool operator==(const Note&) const = default;
};

// The test framework uses this to print records when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Note& note) {
  return out << std::hex << "{0x" << note.msg << ", " << std::dec << note.wParam << ", " << note.data << "}";
}

class Triggers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(port.open(), 0);
    d.RegisterEventTriggerHandler(TSioNotifyEvent::Of<Triggers, &Triggers::Notify>(this));
  }
  void Notify(uint32_t msg, uint32_t wParam, int32_t lParam) {
    // Only the low 16 bits of lParam are kept, so expected records need not state the upper half.
    notes.push_back({msg, wParam, static_cast<uint32_t>(lParam) & 0xFFFF});
    if (readOnAvail && msg == TriggerAvailMessage) {
      std::vector<uint8_t> sink(wParam);
      d.GetBlock(sink.data(), wParam);
    }
  }
  void cycle() { port.dispatcher->StepDispatch(); }
  void arrive(const std::string& text) { port.receive(bytesOf(text)); }

  VirtualClockScope clock;
  FakePort port;
  TSioLinuxDispatcher& d = *port.dispatcher;
  std::vector<Note> notes;
  bool readOnAvail = true;
};

TEST_F(Triggers, LengthTriggerFiresOncePerArrivalWithEverythingUnread) {
  // With nothing read, the second arrival is announced with all 3 unread bytes. The cycle in
  // between has no new byte and adds no notification.
  readOnAvail = false;
  d.ChangeLengthTrigger(1);
  arrive("ab");
  cycle();
  arrive("c");
  EXPECT_EQ(notes, (std::vector<Note>{{TriggerAvailMessage, 2, 0}, {TriggerAvailMessage, 3, 0}}));
}

TEST_F(Triggers, LengthTriggerWaitsForItsLength) {
  d.ChangeLengthTrigger(4);
  arrive("abc");
  EXPECT_TRUE(notes.empty());
  arrive("d");
  EXPECT_EQ(notes, (std::vector<Note>{{TriggerAvailMessage, 4, 0}}));
  EXPECT_EQ(d.RemoveTrigger(LengthTriggerHandle), 0);
  arrive("efgh");
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(Triggers, BytesBeforeAMatchAreAnnouncedFirst) {
  d.ChangeLengthTrigger(3);
  int32_t handle = d.AddDataTrigger("OK", false);
  ASSERT_GT(handle, 0);
  arrive("abcOK");
  // The 3 bytes before the match are announced and read first. The data notification then carries
  // 2, the pattern's length, and the 2 bytes left are too few for the length trigger.
  EXPECT_EQ(notes,
            (std::vector<Note>{{TriggerAvailMessage, 3, 0}, {TriggerDataMessage, static_cast<uint32_t>(handle), 2}}));
}

TEST_F(Triggers, DataTriggersMatchAcrossArrivalsAndOverlaps) {
  struct Case {
    const char* pattern;
    bool ignoreCase;
    std::vector<std::string> arrivals;
    int matches;
  };
  // The overlaps matter most: "AAAB" must still match "AAB" after one A too many, while "ABABAB"
  // matches "ABAB" only once because a match starts the search afresh. The split arrivals show
  // that a partial match survives between reads.
  const Case cases[] = {
      {"AB", false, {"xAB"}, 1},
      {"AB", false, {"xA", "By"}, 1},
      {"AAB", false, {"AAAB"}, 1},
      {"ABAB", false, {"ABABAB"}, 1},
      {"ok", true, {"OK", "oK"}, 2},
      {"ok", false, {"OK"}, 0},
      {"\r\n", false, {"line\r", "\nnext\r\n"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // A new port for each case keeps a partial match or unread bytes from reaching the next one.
    FakePort fresh;
    ASSERT_EQ(fresh.open(), 0);
    std::vector<Note> seen;
    struct Collector {
      std::vector<Note>* seen;
      TSioBaseDispatcher* d;
      void Notify(uint32_t msg, uint32_t wParam, int32_t) {
        seen->push_back({msg, wParam, 0});
        std::vector<uint8_t> sink(d->InBuffUsed());
        d->GetBlock(sink.data(), static_cast<uint32_t>(sink.size()));
      }
    } collector{&seen, fresh.dispatcher.get()};
    fresh.dispatcher->RegisterEventTriggerHandler(TSioNotifyEvent::Of<Collector, &Collector::Notify>(&collector));
    ASSERT_GT(fresh.dispatcher->AddDataTrigger(c.pattern, c.ignoreCase), 0);
    for (const std::string& text : c.arrivals) fresh.receive(bytesOf(text));
    int matches = static_cast<int>(
        std::count_if(seen.begin(), seen.end(), [](const Note& n) { return n.msg == TriggerDataMessage; }));
    EXPECT_EQ(matches, c.matches);
  }
}

TEST_F(Triggers, FlushedBytesAreNeverMatched) {
  ASSERT_GT(d.AddDataTrigger("ZZ", false), 0);
  bool wasBusy;
  // While events are marked busy, the bytes wait in the ring unchecked, so the flush can remove
  // them before any match.
  d.SetEventBusy(wasBusy, true);
  arrive("xZZ");
  d.FlushInBuffer();
  d.SetEventBusy(wasBusy, false);
  cycle();
  EXPECT_TRUE(notes.empty());
  // One more Z would complete "ZZ" if a flushed Z still counted as a partial match.
  arrive("Z");
  EXPECT_TRUE(notes.empty());
}

TEST_F(Triggers, DataTriggerLimitsAndHandles) {
  EXPECT_EQ(d.AddDataTrigger("0123456789012345678901", false), -5002);
  // An empty pattern is accepted and gets a handle, but it never fires.
  int32_t empty = d.AddDataTriggerLen(nullptr, false, 0);
  ASSERT_GT(empty, 0);
  arrive("anything");
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(d.RemoveTrigger(empty), 0);
  EXPECT_EQ(d.RemoveTrigger(empty), -5003);
  EXPECT_EQ(d.RemoveTrigger(0), -5003);
}

TEST_F(Triggers, HandlesAreMultiplesOfEightThenTheSmallestFree) {
  std::vector<int32_t> handles;
  for (int i = 0; i < 4095; ++i) handles.push_back(d.AddTimerTrigger());
  EXPECT_EQ(handles.front(), 8);
  // The last handle is 32760, the largest multiple of 8 below 32768.
  EXPECT_EQ(handles.back(), 4095 * 8);
  EXPECT_EQ(d.AddTimerTrigger(), -5001);
  ASSERT_EQ(d.RemoveTrigger(24), 0);
  // The freed 24 is used again, and the low three bits, zero in a timer handle, hold 5 for this
  // status type.
  EXPECT_EQ(d.AddStatusTrigger(stOutSent), 24 + 5);
  // The table is full again here, yet the answer is -1002 and not -5001: the type is checked
  // before a slot is sought.
  EXPECT_EQ(d.AddStatusTrigger(6), -1002);
}

TEST_F(Triggers, TimerTriggerFiresOnceWhenItExpires) {
  int32_t timer = d.AddTimerTrigger();
  ASSERT_EQ(d.SetTimerTrigger(timer, 10, true), 0);
  int32_t remaining = -1;
  EXPECT_EQ(d.TimerTicksRemaining(timer, remaining), 0);
  EXPECT_EQ(remaining, 10);
  // Exactly 10 ticks of 55 ms are not enough. The timer fires once more than 10 have passed, here
  // at the 11th, and the extra cycle shows that it does not fire again.
  clock.clock.advanceMs(55 * 10);
  cycle();
  EXPECT_TRUE(notes.empty());
  clock.clock.advanceMs(55);
  cycle();
  cycle();
  EXPECT_EQ(notes, (std::vector<Note>{{TriggerTimerMessage, static_cast<uint32_t>(timer), 0}}));
  EXPECT_EQ(d.SetTimerTrigger(timer + 1, 10, true), -5003);
  EXPECT_EQ(d.TimerTicksRemaining(timer + 1, remaining), -5003);
  // A failed query still sets the result to 0.
  EXPECT_EQ(remaining, 0);
}

TEST_F(Triggers, ExtendedTimerRunsLonger) {
  int32_t timer = d.AddTimerTrigger();
  ASSERT_EQ(d.SetTimerTrigger(timer, 2, true), 0);
  ASSERT_EQ(d.ExtendTimer(timer, 3), 0);
  // 3 ticks would expire the original 2, but the extension makes it 5. The next 3 ticks bring the
  // total to 6.
  clock.clock.advanceMs(55 * 3);
  cycle();
  EXPECT_TRUE(notes.empty());
  clock.clock.advanceMs(55 * 3);
  cycle();
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(Triggers, OutputSentFiresOnceAfterAWriteUntilActivatedAgain) {
  int32_t sent = d.AddStatusTrigger(stOutSent);
  ASSERT_EQ(d.SetStatusTrigger(sent, 0, true), 0);
  cycle();
  EXPECT_TRUE(notes.empty());
  std::vector<uint8_t> block = bytesOf("x");
  d.PutBlock(block.data(), 1);
  // The trigger fires without StepWrite, so it follows the queueing of output and not its sending.
  cycle();
  d.PutBlock(block.data(), 1);
  cycle();
  EXPECT_EQ(notes, (std::vector<Note>{{TriggerStatusMessage, static_cast<uint32_t>(sent), 0}}));
  // The second block was queued while the trigger was inactive. It is remembered, so activating
  // the trigger again makes it fire on the next cycle.
  ASSERT_EQ(d.SetStatusTrigger(sent, 0, true), 0);
  cycle();
  EXPECT_EQ(notes.size(), 2u);
}

TEST_F(Triggers, ModemTriggerWatchesItsLines) {
  int32_t modem = d.AddStatusTrigger(stModem);
  // Only DSR is watched, so the CTS change below must pass without a notification.
  ASSERT_EQ(d.SetStatusTrigger(modem, ps::kDsrOn, true), 0);
  port.device->linePeer().setInput(ps::kCtsOn, true);
  port.dispatcher->StepStatus();
  cycle();
  EXPECT_TRUE(notes.empty());
  port.device->linePeer().setInput(ps::kDsrOn, true);
  port.dispatcher->StepStatus();
  cycle();
  EXPECT_EQ(notes, (std::vector<Note>{{TriggerStatusMessage, static_cast<uint32_t>(modem), 0}}));
}

TEST_F(Triggers, LineErrorTriggerFiresOnTheSelectedErrors) {
  int32_t line = d.AddStatusTrigger(stLine);
  ASSERT_EQ(d.SetStatusTrigger(line, 4, true), 0);  // framing errors
  port.device->injectErrors(ps::kCeOverrun);
  port.dispatcher->StepStatus();
  cycle();
  EXPECT_TRUE(notes.empty());
  port.device->injectErrors(ps::kCeFrame);
  port.dispatcher->StepStatus();
  cycle();
  EXPECT_EQ(notes, (std::vector<Note>{{TriggerStatusMessage, static_cast<uint32_t>(line), 0}}));
}

TEST_F(Triggers, OutputFreeAndUsedTriggersCarryTheirCounts) {
  int32_t used = d.AddStatusTrigger(stOutBuffUsed);
  std::vector<uint8_t> block = pattern(100);
  d.PutBlock(block.data(), 100);
  ASSERT_EQ(d.SetStatusTrigger(used, 10, true), 0);
  // 100 bytes in use is above the limit of 10. Once StepWrite has emptied the output, the trigger
  // fires with a count of 0.
  cycle();
  EXPECT_TRUE(notes.empty());
  port.dispatcher->StepWrite();
  cycle();
  EXPECT_EQ(notes, (std::vector<Note>{{TriggerStatusMessage, static_cast<uint32_t>(used), 0}}));
  int32_t free = d.AddStatusTrigger(stOutBuffFree);
  ASSERT_EQ(d.SetStatusTrigger(free, 4000, true), 0);
  cycle();
  // With the output empty, all 4096 bytes are free, which meets the limit of 4000.
  EXPECT_EQ(notes.back(), (Note{TriggerStatusMessage, static_cast<uint32_t>(free), 4096}));
}

TEST_F(Triggers, SavedTriggersComeBackAfterRemoval) {
  d.ChangeLengthTrigger(2);
  int32_t data = d.AddDataTrigger("ZZ", false);
  TTriggerSave save;
  d.SaveTriggers(save);
  d.RemoveAllTriggers();
  // With no trigger set, these 2 bytes stay unread in the ring and count again below.
  arrive("ZZ");
  EXPECT_TRUE(notes.empty());
  d.RestoreTriggers(save);
  // The saved copy is cleared only after RestoreTriggers has used it.
  TSioBaseDispatcher::ClearSaveBuffers(save);
  arrive("xZZ");
  // The old "ZZ" and the new x are the 3 bytes before the match; the old pair is not matched
  // afterwards. Once they are read, the matched pair is reported, and its 2 bytes then reach the
  // length limit of 2 on their own.
  EXPECT_EQ(notes, (std::vector<Note>{{TriggerAvailMessage, 3, 0},
                                      {TriggerDataMessage, static_cast<uint32_t>(data), 2},
                                      {TriggerAvailMessage, 2, 0}}));
}

}  // namespace

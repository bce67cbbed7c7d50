// The port component on FakeDevices: properties, opening and closing, events on the opening
// thread, deferred closes, users, string waits and errors.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "SioPortSupport.h"
#include "SioTestSupport.h"
#include "links/serial/SioErrorCodes.h"
#include "links/serial/SioErrors.h"
#include "support/RecordingDialogs.h"

namespace ps = platform::serial;

namespace {

// A component whose ports COM1 and COM2 are FakeDevices.
class ComPort : public ::testing::Test {
 protected:
  // Auto-open is off for the whole fixture, so a call on a closed port shows its closed behaviour;
  // a test that wants the implicit opening turns it back on.
  void SetUp() override {
    ports = {{"COM1", com1}, {"COM2", com2}};
    useFakePorts(port);
    port.SetAutoOpen(false);
  }
  // The component opens its ports among the fixture's fakes, as they are when it opens.
  void useFakePorts(TSioComPort& component) {
    // The factory reads the fixture's map when it builds a dispatcher, not when it is set, so a
    // test can still add a name to the map after SetUp.
    component.SetCustomDispatcher([this](TSioCustomComPort& owner) {
      return std::make_unique<TSioLinuxDispatcher>(&owner, FakeSerialBackend(ports));
    });
  }
  void open(uint16_t number = 1) {
    port.SetComNumber(number);
    port.SetOpen(true);
  }

  std::shared_ptr<ps::FakeDevice> com1 = std::make_shared<ps::FakeDevice>();
  std::shared_ptr<ps::FakeDevice> com2 = std::make_shared<ps::FakeDevice>();
  FakePorts ports;
  // Declared last, so it is destroyed first: the dispatcher factory holds the fixture's pointer
  // and reads the map above, which must still exist while the port goes away.
  TSioComPort port;
};

// Only the named exception type is caught, so another type fails the calling test. The checks
// behind the catch demand that a failed opening leaves nothing half open, which is why a test may
// call this twice on the same component.
template <class Exception>
void expectOpenFails(TSioComPort& port, int32_t code) {
  try {
    port.SetOpen(true);
    // FAIL returns from this helper only: the closed-state checks are skipped, but the calling
    // test goes on.
    FAIL() << "opened";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ErrorCode(), code);
  }
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.State(), psClosed);
  EXPECT_EQ(port.ComWindow(), 0u);
}

TEST_F(ComPort, DefaultsAreThoseOfTheComponent) {
  TSioComPort fresh;
  EXPECT_EQ(fresh.Baud(), 19200);
  EXPECT_EQ(fresh.Parity(), pNone);
  EXPECT_EQ(fresh.DataBits(), 8);
  EXPECT_EQ(fresh.StopBits(), 1);
  EXPECT_EQ(fresh.InSize(), 4096);
  EXPECT_EQ(fresh.OutSize(), 4096);
  EXPECT_TRUE(fresh.DTR());
  EXPECT_TRUE(fresh.RTS());
  EXPECT_TRUE(fresh.AutoOpen());
  EXPECT_TRUE(fresh.PromptForPort());
  EXPECT_EQ(fresh.TriggerLength(), 1);
  EXPECT_EQ(fresh.TraceName, Varnu::Str("APRO.TRC"));
  EXPECT_EQ(fresh.LogName, Varnu::Str("APRO.LOG"));
  EXPECT_EQ(fresh.XOnChar(), 0x11);
  EXPECT_EQ(fresh.Version(), Varnu::Str("v5.00"));
  // Switching the shadow off is accepted without an error and has no effect.
  fresh.SetUseMSRShadow(false);
  EXPECT_TRUE(fresh.UseMSRShadow());
}

// Auto-open is on to show that queries do not count as operations that open the port. Free input
// reads 8192 although the default InSize is 4096, while free output follows the OutSize just set.
TEST_F(ComPort, AClosedPortAnswersWithoutOpening) {
  port.SetAutoOpen(true);
  port.SetOutSize(1000);
  EXPECT_EQ(port.InBuffUsed(), 0u);
  EXPECT_EQ(port.InBuffFree(), 8192u);
  EXPECT_EQ(port.OutBuffUsed(), 0u);
  EXPECT_EQ(port.OutBuffFree(), 1000u);
  EXPECT_FALSE(port.CTS());
  EXPECT_EQ(port.State(), psClosed);
  EXPECT_FALSE(com1->isOpen());
}

TEST_F(ComPort, OperationsOnAClosedPortRaiseNotOpenUnlessAutoOpen) {
  port.SetComNumber(1);
  EXPECT_THROW(port.PutBlock("x", 1), ECommNotOpen);
  port.SetAutoOpen(true);
  EXPECT_EQ(port.PutBlock("ab", 2), 0);
  EXPECT_TRUE(port.Open());
  // The bytes may reach the device only after PutBlock has returned, so the test waits for both
  // before it takes them.
  ASSERT_TRUE(com1->waitWritten(2, kHangMs));
  EXPECT_EQ(com1->takeWritten(), bytesOf("ab"));
}

TEST_F(ComPort, NoPortNumberIsNoPortSelected) {
  port.SetPromptForPort(false);
  expectOpenFails<ENoPortSelected>(port, -2011);
  // Without a display the selection dialog is cancelled.
  port.SetPromptForPort(true);
  expectOpenFails<ENoPortSelected>(port, -2011);
}

TEST_F(ComPort, TheSelectionDialogPicksTheNumber) {
  PtyPair pty;
  // Both names lead to the same pseudo-terminal, so the number is the only difference between
  // them: when COM51 is not offered, the cause is the probing limit and not an absent device.
  RegistryScope registry("COM4 = \"" + pty.slavePath() + "\"\nCOM51 = \"" + pty.slavePath() + "\"\n");
  // The opening itself goes through the fakes, so the chosen name must stand in their map as well
  // as in the registry.
  ports["COM4"] = com1;
  // The dialog is asked from inside SetOpen(true), so this object must be alive by then; it keeps
  // a copy of the offer for the checks after the opening.
  struct Chooser : testsupport::RecordingDialogs {
    Varnu::PortChoice seen;
    std::optional<Varnu::Str> choosePort(const Varnu::PortChoice& dialog) override {
      seen = dialog;
      return Varnu::Str("COM4");
    }
  } chooser;
  port.SetOpen(true);
  EXPECT_EQ(port.ComNumber(), 4);
  EXPECT_TRUE(port.Open());
  EXPECT_EQ(chooser.seen.caption, Varnu::Str("Select Port"));
  const std::vector<Varnu::Str>& offered = chooser.seen.ports;
  EXPECT_NE(std::find(offered.begin(), offered.end(), Varnu::Str("COM4")), offered.end());
  // Only COM1 to COM50 are probed.
  EXPECT_EQ(std::find(offered.begin(), offered.end(), Varnu::Str("COM51")), offered.end());
}

TEST_F(ComPort, AMissingPortAndAPortInUseRaiseTheirErrors) {
  port.SetComNumber(9);
  expectOpenFails<EBadId>(port, -2001);
  TSioComPort other;
  useFakePorts(other);
  other.SetComNumber(1);
  other.SetOpen(true);
  port.SetComNumber(1);
  expectOpenFails<EAlreadyOpen>(port, -2008);
  // Once the other component lets go, the same number opens without being set again: the failed
  // attempt left the port's settings usable.
  other.SetOpen(false);
  port.SetOpen(true);
  EXPECT_TRUE(port.Open());
}

TEST_F(ComPort, OpeningTwiceOrClosingAClosedPortDoesNothing) {
  port.SetOpen(false);
  open();
  platform::WindowHandle window = port.ComWindow();
  port.SetOpen(true);
  // The same window handle shows that the second opening did not tear the port down and build it
  // again.
  EXPECT_EQ(port.ComWindow(), window);
  port.SetOpen(false);
  EXPECT_FALSE(com1->isOpen());
  EXPECT_EQ(port.ComWindow(), 0u);
}

TEST_F(ComPort, LinesWrittenBeforeOpeningAreAppliedAtOnce) {
  port.SetDTR(false);
  port.SetRTS(true);
  open();
  EXPECT_FALSE(com1->linePeer().level(ps::LineSignal::Dtr));
  EXPECT_TRUE(com1->linePeer().level(ps::LineSignal::Rts));
  port.SetDTR(true);
  EXPECT_TRUE(com1->linePeer().level(ps::LineSignal::Dtr));
}

TEST_F(ComPort, LinesOwnedByFlowControlAreLeftToTheDevice) {
  port.SetInSize(1024);
  port.SetHWFlowOptions(FlowSet(hwfUseDTR) | FlowSet(hwfUseRTS));
  // For an input size of 1024 the marks are the whole parts of nine tenths and one tenth: 921.6
  // gives 921 and 102.4 gives 102.
  EXPECT_EQ(port.BufferFull(), 921);
  EXPECT_EQ(port.BufferResume(), 102);
  port.SetDTR(false);
  port.SetRTS(false);
  open();
  ps::DeviceControlBlock dcb = com1->state();
  EXPECT_EQ(dcb.fDtrControl, ps::kDtrControlHandshake);
  EXPECT_EQ(dcb.fRtsControl, ps::kRtsControlHandshake);
  // BufferFull counts bytes held, XoffLim counts bytes still free, so 921 held of 1024 becomes a
  // limit of 103.
  EXPECT_EQ(dcb.XoffLim, 1024 - 921);
  // The SetDTR and SetRTS calls before the opening must not touch the lines, since a manual level
  // would work against the handshake the device runs.
  EXPECT_TRUE(com1->linePeer().events().empty());
}

TEST_F(ComPort, RateChangesReachAnOpenPortAtOnceAndKeepTheFrame) {
  port.SetParity(pEven);
  open();
  port.SetBaud(115200);
  EXPECT_EQ(com1->state().BaudRate, 115200u);
  EXPECT_EQ(com1->state().Parity, ps::kEvenParity);
  port.SetOpen(false);
  port.SetBaud(9600);
  // On a closed port the new rate is only remembered; the device keeps the 115200 of its last
  // opening.
  EXPECT_EQ(com1->state().BaudRate, 115200u);
}

TEST_F(ComPort, DataAvailableRunsOnlyOnTheOpeningThreadWhileItPumps) {
  std::thread::id opener = std::this_thread::get_id();
  std::string received;
  int events = 0;
  // The handler takes exactly the announced count. It runs on the thread that also reads the
  // string below, so neither needs a lock.
  port.SetOnTriggerAvail([&](TSioCustomComPort& cp, uint16_t count) {
    EXPECT_EQ(std::this_thread::get_id(), opener);
    ++events;
    for (uint16_t i = 0; i < count; ++i) received += cp.GetChar();
  });
  open();
  com1->feed(std::string_view("hello", 5));
  // The notification waits in this thread's inbox until the thread pumps.
  ASSERT_TRUE(platform::waitForMessage(10000));
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(pumpUntil([&] { return received.size() == 5; }));
  EXPECT_EQ(received, "hello");
}

// Records the threads a dispatcher's event handler runs on.
struct ThreadRecorder {
  void Notify(uint32_t, uint32_t, int32_t) {
    std::lock_guard<std::mutex> guard(lock);
    threads.push_back(std::this_thread::get_id());
  }
  // Each call builds a new value from the same object and method; deregistering with a second one
  // relies on it matching the first.
  TSioNotifyEvent event() { return TSioNotifyEvent::Of<ThreadRecorder, &ThreadRecorder::Notify>(this); }
  std::mutex lock;
  std::vector<std::thread::id> threads;
};

// An event handler beside the component's runs on the thread that delivers, never the opener's;
// once it is gone the component still hears every byte, in order and once.
TEST_F(ComPort, AnotherHandlerBesideTheComponentsKeepsItOffTheOpeningThread) {
  std::thread::id opener = std::this_thread::get_id();
  std::string received;
  port.SetOnTriggerAvail([&](TSioCustomComPort& cp, uint16_t count) {
    EXPECT_EQ(std::this_thread::get_id(), opener);
    for (uint16_t i = 0; i < count; ++i) received += cp.GetChar();
  });
  open();
  ThreadRecorder other;
  port.Dispatcher()->RegisterEventTriggerHandler(other.event());
  com1->feed(std::string_view("hello", 5));
  ASSERT_TRUE(pumpUntil([&] { return received.size() == 5; }));
  {
    // The handler runs on another thread and may still be adding to the list, so reading it needs
    // the lock.
    std::lock_guard<std::mutex> guard(other.lock);
    ASSERT_FALSE(other.threads.empty());
    for (std::thread::id thread : other.threads) EXPECT_NE(thread, opener);
  }
  // The dispatcher holds a pointer to the recorder, and the fixture's port outlives this test
  // body, so the handler has to go before the recorder does.
  port.Dispatcher()->DeregisterEventTriggerHandler(other.event());
  com1->feed(std::string_view(" world", 6));
  ASSERT_TRUE(pumpUntil([&] { return received.size() == 11; }));
  EXPECT_EQ(received, "hello world");
}

TEST_F(ComPort, AModbusStylePortPollsWithoutEvents) {
  port.SetUseEventWord(false);
  port.SetInSize(1024);
  port.SetOutSize(1024);
  open();
  com1->feed(std::string_view("\x01\x03\x02", 3));
  ASSERT_TRUE(pumpUntil([&] { return port.InBuffUsed() == 3; }));
  char reply[3];
  port.GetBlock(reply, 3);
  EXPECT_EQ(std::string(reply, 3), std::string("\x01\x03\x02", 3));
  // With the three bytes consumed, a further read raises at once instead of waiting or returning
  // fewer bytes.
  EXPECT_THROW(port.GetBlock(reply, 1), EBufferIsEmpty);
}

TEST_F(ComPort, ACloseFromInsideAHandlerIsDeferredAndAPendingOpenFollows) {
  // psOpen doubles as the sign that the handler has not run yet, which the first pump below waits
  // on.
  TPortState stateAfterClose = psOpen;
  port.SetOnTriggerAvail([&](TSioCustomComPort& cp, uint16_t) {
    // The port cannot finish closing while it is delivering this event, so it reports
    // psShuttingDown. The opening asked for right after is kept and carried out once the close is
    // complete.
    cp.SetOpen(false);
    stateAfterClose = cp.State();
    cp.SetOpen(true);
  });
  open();
  com1->feed(std::string_view("x", 1));
  ASSERT_TRUE(pumpUntil([&] { return stateAfterClose != psOpen; }));
  EXPECT_EQ(stateAfterClose, psShuttingDown);
  ASSERT_TRUE(pumpUntil([&] { return port.State() == psOpen && com1->isOpen(); }));
  EXPECT_TRUE(port.Open());
}

TEST_F(ComPort, ChangingTheNumberOfAnOpenPortKeepsItsTriggers) {
  std::vector<uint16_t> matched;
  port.SetOnTriggerData([&](TSioCustomComPort&, uint16_t handle) { matched.push_back(handle); });
  open(1);
  uint16_t handle = port.AddDataTrigger("END", false);
  // Changing the number closes COM1 and opens COM2 within the call; the trigger is carried over
  // under its old handle, so the caller need not add it again.
  port.SetComNumber(2);
  EXPECT_FALSE(com1->isOpen());
  EXPECT_TRUE(com2->isOpen());
  com2->feed(std::string_view("xEND", 4));
  ASSERT_TRUE(pumpUntil([&] { return !matched.empty(); }));
  EXPECT_EQ(matched.front(), handle);
}

TEST_F(ComPort, ClosingDiscardsOutputNotYetSent) {
  VirtualClockScope clock;
  // Paced output leaves only as the virtual clock moves, so part of the block is still waiting
  // when the port closes.
  com1->setPacing(true);
  open();
  std::string block(200, 'q');
  port.PutBlock(block.data(), 200);
  ASSERT_TRUE(pumpUntil([&] { return port.OutBuffUsed() == 0 || com1->outputQueued() > 0; }));
  port.SetOpen(false);
  // At the default 19200 baud with 10 bits a byte, 200 bytes need about 104 ms. Ten seconds would
  // send them all if the close had kept them.
  clock.clock.advanceMs(10000);
  EXPECT_LT(com1->takeWritten().size(), 200u);
}

// The job's frame writer checks the free space, then writes: an unplugged port must fail the
// write (its exception path) rather than read as full (its "no space" box for every frame).
TEST_F(ComPort, AnUnpluggedPortRefusesABlockAsADeviceErrorWithoutABox) {
  testsupport::RecordingDialogs dialogs;
  open();
  TSioBaseDispatcher* dispatcher = port.Dispatcher();
  com1->vanish();
  // The loss is noticed in the background; writing before the dispatcher has gone inactive would
  // test a port that still looks healthy.
  ASSERT_TRUE(pumpUntil([&] { return !dispatcher->Active(); }));
  const std::string frame = "frame!";
  port.FlushOutBuffer();
  EXPECT_GE(port.OutBuffFree(), frame.size());
  try {
    port.PutBlock(frame.data(), static_cast<uint16_t>(frame.size()));
    FAIL() << "written";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), -ecDeviceWriteError);
  }
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ComPort, AWaitEndsWhenAMessageItHandlesClosesThePort) {
  VirtualClockScope clock;
  platform::WindowHandle closer = platform::createWindow([&](uint32_t, uint32_t, int32_t) -> intptr_t {
    port.SetOpen(false);
    return 0;
  });
  open();
  // Posted, not sent: the handler runs only when the wait below handles messages, so the close
  // happens in the middle of the wait.
  platform::postMessage(closer, 0x400, 0, 0);
  EXPECT_FALSE(port.WaitForString("never", 100, true, false));
  ASSERT_TRUE(pumpUntil([&] { return port.State() == psClosed; }));
  open();
  platform::postMessage(closer, 0x400, 0, 0);
  EXPECT_EQ(port.WaitForMultiString("one|two", 100, true, false, '|'), 0);
  // The wait may return while the close is still pending, so the port is pumped to psClosed before
  // it is opened again.
  ASSERT_TRUE(pumpUntil([&] { return port.State() == psClosed; }));
  platform::destroyWindow(closer);
}

TEST_F(ComPort, LineErrorEventCarriesTheError) {
  std::vector<uint16_t> errors;
  port.SetOnTriggerLineError([&](TSioCustomComPort&, uint16_t error, bool) { errors.push_back(error); });
  open();
  uint16_t trigger = port.AddStatusTrigger(stLine);
  port.SetStatusTrigger(trigger, 2, true);  // parity errors
  com1->injectErrors(ps::kCeRxParity);
  ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
  // The event's code is a different number from the mask: the trigger was set with 2, the parity
  // error arrives as 3.
  EXPECT_EQ(errors.front(), 3);
}

TEST_F(ComPort, UsersHearOfOpeningClosingAndClose) {
  std::vector<uint32_t> extended, plain;
  platform::WindowHandle ex = platform::createWindow([&](uint32_t msg, uint32_t, int32_t) {
    extended.push_back(msg);
    return 0;
  });
  platform::WindowHandle basic = platform::createWindow([&](uint32_t msg, uint32_t, int32_t) {
    plain.push_back(msg);
    return 0;
  });
  port.RegisterUserEx(ex);
  port.RegisterUser(basic);
  open();
  port.SetOpen(false);
  // All messages have arrived by the time SetOpen returns, without pumping. Only the extended
  // registration hears of the closing before it is done.
  EXPECT_EQ(extended, (std::vector<uint32_t>{PortOpenedMessage, PortClosingMessage, PortClosedMessage}));
  EXPECT_EQ(plain, (std::vector<uint32_t>{PortOpenedMessage, PortClosedMessage}));
  port.DeregisterUser(ex);
  open();
  EXPECT_EQ(extended.size(), 3u);
  platform::destroyWindow(ex);
  platform::destroyWindow(basic);
}

TEST_F(ComPort, TraceAndLogSettingsOnAClosedPort) {
  port.SetTraceSize(5000000);
  port.SetLogSize(20000000);
  // Sizes above the limits are cut down to them without an error.
  EXPECT_EQ(port.TraceSize(), 4000000u);
  EXPECT_EQ(port.LogSize(), 16000000u);
  port.SetTracing(tlDump);
  // A dump request on a port whose tracing was never on leaves it off.
  EXPECT_EQ(port.Tracing(), tlOff);
  port.SetTracing(tlOn);
  EXPECT_EQ(port.Tracing(), tlOn);
}

TEST_F(ComPort, AppendAndContinueWritesAPausedTraceAndRunsOn) {
  testsupport::TempFolder folder;
  // The trace goes to a temporary folder, so the default file name is never written to the working
  // directory.
  port.TraceName = Varnu::Str((folder / "t.trc").string().c_str());
  port.SetTracing(tlOn);
  open();
  port.PutString("AB");
  port.SetTracing(tlPause);
  port.SetTracing(tlAppendAndContinue);
  EXPECT_EQ(port.Tracing(), tlOn);
  EXPECT_EQ(testsupport::TempFolder::read(folder / "t.trc"), "Transmit: \nAB\n");
}

TEST(CheckForString, MatchesOneCharacterAtATime) {
  // The caller holds the position between calls: it goes 0, 1, 2, and the full match sets it back
  // to 0 for the next search.
  uint8_t index = 0;
  EXPECT_FALSE(TSioCustomComPort::CheckForString(index, 'a', "abc", false));
  EXPECT_FALSE(TSioCustomComPort::CheckForString(index, 'b', "abc", false));
  EXPECT_TRUE(TSioCustomComPort::CheckForString(index, 'c', "abc", false));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(TSioCustomComPort::CheckForString(index, 'A', "abc", true));
  // The second letter does not continue the text but can begin it, so the position stays at 1
  // instead of falling to 0.
  EXPECT_FALSE(TSioCustomComPort::CheckForString(index, 'a', "abc", true));
  EXPECT_EQ(index, 1);
}

TEST_F(ComPort, StringWaitsFindTheirText) {
  VirtualClockScope clock;
  open();
  EXPECT_TRUE(port.WaitForString("", 1, false, false));
  // An empty list has no entry to find and gives 0, whereas the empty single text above counts as
  // found.
  EXPECT_EQ(port.WaitForMultiString("", 1, false, false, '|'), 0);
  std::string seen;
  port.OnWaitChar = [&](TSioCustomComPort&, char c) { seen += c; };
  com1->feed(std::string_view("..XYZ", 5));
  ASSERT_TRUE(pumpUntil([&] { return port.InBuffUsed() == 5; }));
  // Entries count from 1, so xyz is 2, matched here without regard to case. The separator at the
  // end must not add an empty entry that would match at once.
  EXPECT_EQ(port.WaitForMultiString("abc|xyz|", 20000, false, true, '|'), 2);
  // The callback gets each character the wait consumes, including the two dots before the match.
  EXPECT_EQ(seen, "..XYZ");
  EXPECT_FALSE(port.WaitForString("never", 2, false, false));
}

}  // namespace

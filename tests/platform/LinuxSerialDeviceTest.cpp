// The tty layer over real pseudo-terminal pairs; the far end is the pty master.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/SerialErrors.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

namespace ps = platform::serial;

namespace {

// Holds the master of a fresh pair and the path of its slave. The slave descriptor from openpty is
// closed at once, so the device under test is the one that opens the path and sets its modes.
class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    path = name;
  }
  void TearDown() override {
    // Peers are registered by path, and the system hands out pty names again, so one left attached
    // could turn up in a later test.
    ps::detachLinePeer(path);
    if (master >= 0) ::close(master);
  }
  // Starting from -1 shows that a successful open really writes 0 into error. A failed open gives
  // null, which is why callers assert the pointer before using it.
  std::unique_ptr<ps::LinuxSerialDevice> open(ps::OpenLevels levels = {}) {
    int error = -1;
    auto device = ps::LinuxSerialDevice::open(path, levels, error);
    EXPECT_EQ(error, 0);
    return device;
  }
  // Bytes may arrive in pieces, so it polls until count are there. Silence of five seconds or an
  // error ends the loop with what came so far, and the caller's comparison fails instead of
  // hanging.
  std::string readMaster(size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      struct pollfd ready = {master, POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) break;
      char chunk[4096];
      // The cap keeps bytes past count in the pty for the next read.
      ssize_t got = ::read(master, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (got <= 0) break;
      bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
  }
  // The same loop from the device's side. A negative read is an error number and ends it, while 0
  // bytes only leads to another wait.
  std::string readDevice(ps::LinuxSerialDevice& device, size_t count) {
    std::string bytes;
    while (bytes.size() < count && device.waitReadable(5000) == ps::WaitResult::Ready) {
      uint8_t chunk[256];
      int got = device.read(chunk, sizeof chunk);
      if (got < 0) break;
      bytes.append(reinterpret_cast<char*>(chunk), static_cast<size_t>(got));
    }
    return bytes;
  }

  int master = -1;
  std::string path;
};

TEST_F(Pty, RawBytesPassUnchangedBothWays) {
  auto device = open();
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->isPseudoTerminal());
  // Bytes a terminal in its usual mode would act on: NUL, carriage return, line feed, XON, XOFF,
  // 0xFF, Ctrl-C and DEL. The length is given because a string built from the literal alone would
  // stop at the leading NUL.
  const std::string special("\x00\x0D\x0A\x11\x13\xFF\x03\x7F", 8);
  ASSERT_EQ(::write(master, special.data(), special.size()), static_cast<ssize_t>(special.size()));
  EXPECT_EQ(readDevice(*device, special.size()), special);
  ASSERT_EQ(device->write(reinterpret_cast<const uint8_t*>(special.data()), special.size()),
            static_cast<int>(special.size()));
  EXPECT_EQ(readMaster(special.size()), special);
}

TEST_F(Pty, AnyRateIsTakenThroughTermios2) {
  auto device = open();
  ASSERT_TRUE(device);
  // 56000 and 128000 have no B constant in Linux termios, so they can only be set as plain
  // numbers; the other two do have one.
  for (uint32_t rate : {921600u, 56000u, 128000u, 19200u}) {
    SCOPED_TRACE(rate);
    ps::DeviceControlBlock dcb;
    // Reading the state first keeps the fields the test does not set at values the device accepts.
    ASSERT_EQ(device->getState(dcb), 0);
    dcb.BaudRate = rate;
    dcb.ByteSize = 7;
    dcb.Parity = ps::kEvenParity;
    ASSERT_EQ(device->setState(dcb), 0);
    // A fresh block, so the values compared below come from the device and not from what was just
    // set.
    ps::DeviceControlBlock read;
    ASSERT_EQ(device->getState(read), 0);
    EXPECT_EQ(read.BaudRate, rate);
    EXPECT_EQ(read.ByteSize, 7);
  }
  ps::DeviceControlBlock bad;
  device->getState(bad);
  bad.ByteSize = 9;
  // Failures come back as the negated Windows error number. Nine data bits cannot be set on a tty.
  EXPECT_EQ(device->setState(bad), -ps::kErrorInvalidParameter);
}

TEST_F(Pty, ASecondOpenIsInUseAndAMissingDeviceDoesNotExist) {
  auto device = open();
  ASSERT_TRUE(device);
  int error = 0;
  EXPECT_EQ(ps::LinuxSerialDevice::open(path, {}, error), nullptr);
  EXPECT_EQ(error, ps::kErrorAccessDenied);
  EXPECT_EQ(ps::LinuxSerialDevice::open("/dev/kestra-no-such-tty", {}, error), nullptr);
  EXPECT_EQ(error, ps::kErrorFileNotFound);
  // Closing the first device must release the port, or the open below would still find it in use.
  device.reset();
  EXPECT_TRUE(open());
}

// Root passes the exclusive mark, so only a user without root rights sees a mark left behind.
TEST_F(Pty, AUserWithoutRootRightsOpensThePortAgainAfterClosingIt) {
  // The pty belongs to the user running the test, so the child without root rights needs the mode
  // opened up to reach it at all.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  const int failedOpen = testsupport::runUnprivileged([this] {
    for (int open = 1; open <= 3; ++open) {
      int error = -1;
      // The device is a temporary that dies at the end of the condition, so each round opens and
      // closes the port. A mark left by the first round would make the second return 21.
      if (!ps::LinuxSerialDevice::open(path, {}, error)) return 10 * open + (error == ps::kErrorAccessDenied ? 1 : 2);
    }
    return 0;
  });
  EXPECT_EQ(failedOpen, 0) << "open 1x..3x failed: x1 in use, x2 another error; 255 the child did not run";
}

// A port map line may lead anywhere; the job must be able to say that it led to no serial device.
TEST_F(Pty, APathThatIsNoTerminalIsRefusedAsNoSerialDevice) {
  testsupport::TempFolder folder;
  const std::filesystem::path file = folder / "not-a-tty";
  testsupport::TempFolder::write(file, "x");
  // A regular file, a folder and a character device that is no tty: opening can fail or succeed in
  // different ways, yet all three must report the same error.
  for (const std::string& path : {file.string(), folder.path().string(), std::string("/dev/null")}) {
    int error = 0;
    EXPECT_EQ(ps::LinuxSerialDevice::open(path, {}, error), nullptr) << path;
    EXPECT_EQ(error, ps::kErrorNotSerialDevice) << path;
  }
}

TEST_F(Pty, HangUpOfTheFarEndIsADeviceFailure) {
  auto device = open();
  ASSERT_TRUE(device);
  ::close(master);
  // Keeps TearDown from closing the descriptor a second time.
  master = -1;
  uint8_t byte;
  // The hang-up must end the wait early, but whether it shows as ready or failed is left open. The
  // read that follows has to name the failure.
  EXPECT_NE(device->waitReadable(1000), ps::WaitResult::Timeout);
  EXPECT_EQ(device->read(&byte, 1), -ps::kErrorGenFailure);
}

// Waits of an hour each: only the wake ends them before the test's bound ends it as hung.
TEST_F(Pty, WaitsEndAtOnceWhenWoken) {
  auto device = open();
  ASSERT_TRUE(device);
  // The wake comes before either wait begins, so it must be remembered, and the first wait must
  // not use it up.
  device->wakeWaiters();
  EXPECT_EQ(device->waitReadable(3600000), ps::WaitResult::Timeout);
  EXPECT_EQ(device->waitEvent(3600000), 0);
}

TEST_F(Pty, ModemLinesAndBreakGoToTheSideChannel) {
  auto peer = std::make_shared<ps::LinePeer>();
  // The peer has to be attached before the open, since the opening levels are the first thing it
  // is checked for.
  ps::attachLinePeer(path, peer);
  // The levels are DTR, then RTS: here DTR starts low and RTS high.
  auto device = open({false, true});
  ASSERT_TRUE(device);
  EXPECT_FALSE(peer->level(ps::LineSignal::Dtr));
  EXPECT_TRUE(peer->level(ps::LineSignal::Rts));
  EXPECT_EQ(device->escape(ps::kSetDtr), 0);
  EXPECT_EQ(device->escape(ps::kSetBreak), 0);
  EXPECT_TRUE(peer->level(ps::LineSignal::Dtr));
  EXPECT_TRUE(peer->level(ps::LineSignal::Break));
  // A second break-on request is an event of its own: the controller wakes on each.
  EXPECT_EQ(device->escape(ps::kSetBreak), 0);
  size_t breaks = 0;
  // Counts events, not levels: the break was already on at the second request, so looking at the
  // level would not show it.
  for (const ps::LineEvent& event : peer->events()) breaks += event.signal == ps::LineSignal::Break && event.on;
  EXPECT_EQ(breaks, 2u);

  peer->setInput(ps::kCtsOn, true);
  EXPECT_EQ(device->modemStatus(), ps::kCtsOn);
  // The input changed before this wait began, and the event must still be reported.
  EXPECT_EQ(device->waitEvent(1000), static_cast<int64_t>(ps::kEvCts));

  // Bytes still flow while the break is on.
  ASSERT_EQ(device->write(reinterpret_cast<const uint8_t*>("ok"), 2), 2);
  EXPECT_EQ(readMaster(2), "ok");

  // Closing drops all three lines, as a far end would see when the port goes away.
  device->close();
  EXPECT_FALSE(peer->level(ps::LineSignal::Dtr));
  EXPECT_FALSE(peer->level(ps::LineSignal::Rts));
  EXPECT_FALSE(peer->level(ps::LineSignal::Break));
}

// The pty's own queue is empty at once; the bytes its far end still holds back are the queue.
// Once that is empty, nothing is asked until the next write.
TEST_F(Pty, OutputTheFarEndHoldsBackIsQueued) {
  auto peer = std::make_shared<ps::LinePeer>();
  uint32_t held = 0;
  int asked = 0;
  // Counts the questions as well as answering them, so the test can tell a remembered zero from a
  // fresh one.
  peer->setHeldOutputSource([&] {
    ++asked;
    return held;
  });
  ps::attachLinePeer(path, peer);
  auto device = open();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->write(reinterpret_cast<const uint8_t*>("block"), 5), 5);
  held = 3;
  EXPECT_EQ(device->outputQueued(), 3u);
  held = 0;
  EXPECT_EQ(device->outputQueued(), 0u);
  // The zero above settled the queue, so this 5 goes unseen and asked stays at 2. The next write
  // makes the device ask again, and then the 5 is reported.
  held = 5;
  EXPECT_EQ(device->outputQueued(), 0u);
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(device->write(reinterpret_cast<const uint8_t*>("x"), 1), 1);
  EXPECT_EQ(device->outputQueued(), 5u);
}

// Different causes share a number where the caller would treat them alike: a missing node and a
// missing device are both "not found", busy and would-block both "in use". Lack of rights stays
// apart from "in use".
TEST(SerialErrors, ErrnoBecomesTheWindowsNumberTheLibraryExpects) {
  struct Case {
    int errnoValue;
    int error;
  };
  for (Case c :
       {Case{ENOENT, ps::kErrorFileNotFound}, Case{ENODEV, ps::kErrorFileNotFound}, Case{EBUSY, ps::kErrorAccessDenied},
        Case{EWOULDBLOCK, ps::kErrorAccessDenied}, Case{EACCES, ps::kErrorInvalidAccess},
        Case{EPERM, ps::kErrorInvalidAccess}, Case{EIO, ps::kErrorGenFailure}}) {
    SCOPED_TRACE(c.errnoValue);
    EXPECT_EQ(ps::errorFromErrno(c.errnoValue), c.error);
  }
  // The text for missing rights must name the group that commonly grants access to serial ports,
  // so the user knows what to change.
  EXPECT_NE(ps::systemErrorText(ps::kErrorInvalidAccess).find("dialout"), std::string::npos);
}

}  // namespace

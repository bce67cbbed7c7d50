#pragma once
// A tty as a SerialDevice: termios and ioctl, opened exclusively (flock for our own opens,
// TIOCEXCL for other programs), the requested DTR and RTS set at once after open() raised both,
// any rate through termios2, a hang-up reported as a device failure, and the output discarded
// before close() so that closing never waits for a stalled line. A pseudo-terminal, or a node that
// refuses the modem-line ioctls, cannot carry modem lines or break: those requests go to the line
// peer attached to its path instead, or to the simulator of another process through the side
// channel the port was opened with (SimulatorLink).
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "platform/serial/LinePeer.h"
#include "platform/serial/SerialDevice.h"
#include "platform/serial/SimulatorLink.h"

namespace platform::serial {

struct OpenLevels {
  std::optional<bool> dtr;
  std::optional<bool> rts;
};

class LinuxSerialDevice : public SerialDevice {
 public:
  // The device, or nullptr with a Windows error number in error. A pseudo-terminal without a line
  // peer of this process reaches the simulator listening at simulatorSocket, when one is given.
  static std::unique_ptr<LinuxSerialDevice> open(const std::string& path, const OpenLevels& levels, int& error,
                                                 const std::optional<std::string>& simulatorSocket = std::nullopt);
  ~LinuxSerialDevice() override;

  int getState(DeviceControlBlock& dcb) override;
  int setState(const DeviceControlBlock& dcb) override;
  int escape(int function) override;
  uint8_t modemStatus() override;
  uint32_t takeErrors(CommStatus& status) override;
  int64_t waitEvent(uint32_t timeoutMs) override;
  int read(uint8_t* buffer, size_t size) override;
  int write(const uint8_t* bytes, size_t size) override;
  WaitResult waitReadable(uint32_t timeoutMs) override;
  WaitResult waitWritable(uint32_t timeoutMs) override;
  int inputDescriptor() override;
  void wakeWaiters() override;
  void purge(bool output, bool input) override;
  uint32_t outputQueued() override;
  int close() override;

  bool isPseudoTerminal() const { return pseudoTerminal_; }

 private:
  // Line error counters of the UART.
  struct Counts {
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    // The line error bits of the counters that moved since `before`.
    uint32_t errorsSince(const Counts& before) const;
  };
  enum Waker { kReadWaker, kWriteWaker, kEventWaker, kWakers };

  LinuxSerialDevice(int fd, std::string path, bool pseudoTerminal, const std::optional<std::string>& simulatorSocket);
  int setLine(LineSignal signal, bool on);
  uint8_t readModemStatus();
  // The events since the last call, or minus an error.
  int64_t takeEvents();
  int applyTermios(const DeviceControlBlock& dcb);
  void applyRs485(bool on);
  DeviceControlBlock readState();
  bool readCounts(Counts& counts);
  WaitResult pollFor(short events, Waker waker, uint32_t timeoutMs);

  // Calls take it shared while they use the descriptor; close() takes it alone, so no call can
  // reach a number that has been closed and perhaps reused by another open.
  std::shared_mutex fdLock_;
  int fd_;
  std::string path_;
  bool pseudoTerminal_;
  std::unique_ptr<SimulatorLink> simulator_;
  std::shared_ptr<LinePeer> peer_;
  int wakers_[kWakers];
  std::mutex stateLock_;  // dcb_, rs485_ and errorCounts_: the port's threads share them
  DeviceControlBlock dcb_;
  bool rs485_ = false;
  Counts errorCounts_;
  Counts eventCounts_;
  uint8_t eventLines_ = 0;
  // Only our writes fill the output queue (the open is exclusive): once the driver has reported it
  // empty, it stays empty until the next write, and callers that wait for room need not ask again.
  std::atomic<uint64_t> writes_{0};
  std::atomic<uint64_t> emptyAtWrites_{~uint64_t{0}};
};

}  // namespace platform::serial

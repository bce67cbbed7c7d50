#pragma once
// A serial device for tests and the controller simulator. The port's side is the SerialDevice
// interface; the far end feeds received bytes, takes what the port sent, sets the modem inputs
// and reads the DTR/RTS/break record through linePeer(). Timestamps and pacing follow the
// program's clock, so a VirtualClock drives them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/serial/LinePeer.h"
#include "platform/serial/SerialDevice.h"

namespace platform::serial {

class FakeDevice : public SerialDevice {
 public:
  FakeDevice();
  ~FakeDevice() override;

  // The port's side.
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
  void wakeWaiters() override;
  void purge(bool output, bool input) override;
  uint32_t outputQueued() override;
  int close() override;

  // The far end.
  void feed(const std::vector<uint8_t>& bytes);
  void feed(std::string_view bytes);
  // Bytes the port sent that are on the line by now.
  std::vector<uint8_t> takeWritten();
  // Waits (real time) until count bytes sent by the port can be taken.
  bool waitWritten(size_t count, uint32_t timeoutMs);
  LinePeer& linePeer() { return *peer_; }
  std::shared_ptr<LinePeer> sharedLinePeer() { return peer_; }
  // Line errors that arrive as if from the UART: kCeOverrun, kCeRxParity, kCeFrame, kCeBreak.
  void injectErrors(uint32_t errorBits);
  void setFlowHolds(const CommStatus& holds);
  // Paced, bytes take their time on the line at the set rate and frame in both directions. A
  // fixed rate holds whatever rate the port sets: the wire behind the port is slower than the
  // port believes.
  void setPacing(bool on, uint32_t fixedRate = 0);
  void failReads(bool on);
  void failWrites(bool on);
  // Every break request is refused, as a driver refuses one while output it cannot drain waits.
  void refuseBreaks(bool on);
  // The device disappears: every call fails as a hung-up device would, and it cannot be opened
  // again until it reappears.
  void vanish();
  void reappear();
  // What an opener does before handing the device to a port: 0, or the Windows error of a
  // missing port (vanished) or of one in use (already open).
  int open();
  bool vanished() const;
  bool isOpen() const;
  int setStateCount() const;
  DeviceControlBlock state() const;

 private:
  struct TimedByte {
    uint64_t dueUs;
    uint8_t byte;
  };

  uint64_t nowUs() const;
  uint64_t charTimeUs() const;
  void queueTimed(std::deque<TimedByte>& line, uint64_t& lastDueUs, const uint8_t* bytes, size_t size);
  size_t dueCount(const std::deque<TimedByte>& line, uint64_t lastDueUs) const;
  void onInputsChanged();
  bool failedLocked() const { return vanished_ || !opened_; }
  bool refuseBreaks_ = false;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::shared_ptr<LinePeer> peer_ = std::make_shared<LinePeer>();
  DeviceControlBlock dcb_;
  int setStateCount_ = 0;
  std::deque<TimedByte> received_;
  std::deque<TimedByte> sent_;
  uint64_t lastReceivedDueUs_ = 0;
  uint64_t lastSentDueUs_ = 0;
  uint32_t errors_ = 0;
  uint32_t events_ = 0;
  uint8_t lastInputs_ = 0;
  CommStatus holds_;
  bool pacing_ = false;
  uint32_t fixedRate_ = 0;
  bool failReads_ = false;
  bool failWrites_ = false;
  bool vanished_ = false;
  bool opened_ = false;
  uint64_t wakeups_ = 0;
};

}  // namespace platform::serial

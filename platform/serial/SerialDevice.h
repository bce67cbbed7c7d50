#pragma once
// A serial device as the serial library's device threads see it: line settings in the shape of
// a device control block, line functions, modem inputs, line errors, and non-blocking reads and
// writes with waits that another thread can cut short. LinuxSerialDevice drives a tty;
// FakeDevice plays one for tests and the controller simulator.
#include <cstddef>
#include <cstdint>

namespace platform::serial {

constexpr uint8_t kDtrControlDisable = 0;
constexpr uint8_t kDtrControlEnable = 1;
constexpr uint8_t kDtrControlHandshake = 2;
constexpr uint8_t kRtsControlDisable = 0;
constexpr uint8_t kRtsControlEnable = 1;
constexpr uint8_t kRtsControlHandshake = 2;
constexpr uint8_t kRtsControlToggle = 3;

constexpr uint8_t kNoParity = 0;
constexpr uint8_t kOddParity = 1;
constexpr uint8_t kEvenParity = 2;
constexpr uint8_t kMarkParity = 3;
constexpr uint8_t kSpaceParity = 4;

constexpr uint8_t kOneStopBit = 0;
constexpr uint8_t kOne5StopBits = 1;
constexpr uint8_t kTwoStopBits = 2;

struct DeviceControlBlock {
  uint32_t BaudRate = 9600;
  bool fBinary = true;
  bool fParity = false;
  bool fOutxCtsFlow = false;
  bool fOutxDsrFlow = false;
  uint8_t fDtrControl = kDtrControlEnable;
  bool fDsrSensitivity = false;
  bool fTXContinueOnXoff = true;
  bool fOutX = false;
  bool fInX = false;
  bool fNull = false;
  uint8_t fRtsControl = kRtsControlEnable;
  uint16_t XonLim = 0;
  uint16_t XoffLim = 0;
  uint8_t ByteSize = 8;
  uint8_t Parity = kNoParity;
  uint8_t StopBits = kOneStopBit;
  uint8_t XonChar = 0x11;
  uint8_t XoffChar = 0x13;

  bool operator==(const DeviceControlBlock&) const = default;
};

// Line functions.
constexpr int kSetRts = 3;
constexpr int kClrRts = 4;
constexpr int kSetDtr = 5;
constexpr int kClrDtr = 6;
constexpr int kSetBreak = 8;
constexpr int kClrBreak = 9;

// Communication event word.
constexpr uint32_t kEvRxChar = 0x0001;
constexpr uint32_t kEvCts = 0x0008;
constexpr uint32_t kEvDsr = 0x0010;
constexpr uint32_t kEvRlsd = 0x0020;
constexpr uint32_t kEvBreak = 0x0040;
constexpr uint32_t kEvErr = 0x0080;
constexpr uint32_t kEvRing = 0x0100;

// Modem input lines.
constexpr uint8_t kCtsOn = 0x10;
constexpr uint8_t kDsrOn = 0x20;
constexpr uint8_t kRingOn = 0x40;
constexpr uint8_t kRlsdOn = 0x80;

// Line error bits.
constexpr uint32_t kCeRxOver = 0x01;
constexpr uint32_t kCeOverrun = 0x02;
constexpr uint32_t kCeRxParity = 0x04;
constexpr uint32_t kCeFrame = 0x08;
constexpr uint32_t kCeBreak = 0x10;

// The events that line errors raise: a break its own, any other error kEvErr.
constexpr uint32_t errorEvents(uint32_t errorBits) {
  return ((errorBits & kCeBreak) ? kEvBreak : 0) | ((errorBits & ~kCeBreak) ? kEvErr : 0);
}

// The events a change of the modem inputs raises.
constexpr uint32_t inputChangeEvents(uint8_t before, uint8_t after) {
  const uint8_t changed = before ^ after;
  return ((changed & kCtsOn) ? kEvCts : 0) | ((changed & kDsrOn) ? kEvDsr : 0) |
         ((changed & kRlsdOn) ? kEvRlsd : 0) | ((changed & kRingOn) ? kEvRing : 0);
}

struct CommStatus {
  bool ctsHold = false;   // sending waits for CTS
  bool dsrHold = false;   // sending waits for DSR
  bool xoffHold = false;  // an off-character was received: sending held
  bool xoffSent = false;  // an off-character was sent: receiving held
  uint32_t inQue = 0;
  uint32_t outQue = 0;
};

enum class WaitResult { Ready, Timeout, Failed };

// Results below zero are minus a Windows error number (SerialErrors.h).
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  virtual int getState(DeviceControlBlock& dcb) = 0;        // 0, or -1
  virtual int setState(const DeviceControlBlock& dcb) = 0;  // 0, or minus an error
  virtual int escape(int function) = 0;                     // 0, or minus an error
  virtual uint8_t modemStatus() = 0;
  // The line error bits that arrived since the last call, and the device's flow state.
  virtual uint32_t takeErrors(CommStatus& status) = 0;
  // The events among CTS, DSR, RLSD, ring, break and error that arrived since the last call,
  // waiting up to timeoutMs for one; minus an error when the device failed.
  virtual int64_t waitEvent(uint32_t timeoutMs) = 0;

  // Bytes taken (0 when none are waiting), or minus an error (a hung-up device among them).
  virtual int read(uint8_t* buffer, size_t size) = 0;
  // Bytes accepted (0 when the device takes none now), or minus an error.
  virtual int write(const uint8_t* bytes, size_t size) = 0;
  virtual WaitResult waitReadable(uint32_t timeoutMs) = 0;
  virtual WaitResult waitWritable(uint32_t timeoutMs) = 0;
  // The descriptor that polls readable while input waits, for a thread that watches it among
  // others; -1 for a device without one.
  virtual int inputDescriptor() { return -1; }
  // Ends every wait of the other threads at once (used when a port closes).
  virtual void wakeWaiters() = 0;

  virtual void purge(bool output, bool input) = 0;
  // Bytes accepted by the device but not yet on the line.
  virtual uint32_t outputQueued() = 0;
  virtual int close() = 0;
};

}  // namespace platform::serial

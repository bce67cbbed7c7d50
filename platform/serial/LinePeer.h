#pragma once
// The side channel of a serial device for what a pseudo-terminal cannot carry: the DTR, RTS and
// break requests of the port (with timestamps from the program's clock) and its line settings go
// to a peer, and the peer sets the modem inputs (CTS, DSR, RI, DCD) the port sees and tells how
// much of the port's output it still holds. A simulator or a test reads and drives it; FakeDevice
// keeps one of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/SerialDevice.h"

namespace platform::serial {

enum class LineSignal { Dtr, Rts, Break };

// The line and level a line function (kSetDtr ... kClrBreak) asks for; nothing for another number.
struct LineRequest {
  LineSignal signal;
  bool on;
};
std::optional<LineRequest> lineRequest(int function);

struct LineEvent {
  uint64_t timeMs;
  LineSignal signal;
  bool on;
};

class LinePeer {
 public:
  // Records a change of level of DTR or RTS (a request for the level a line already has is no
  // event). Every break-on request is an event of its own: a USB port sends one request per call,
  // and the controller wakes on each, whatever the level was.
  void record(LineSignal signal, bool on);
  void recordSettings(const DeviceControlBlock& dcb);
  // The port closed: DTR, RTS and the break level fall, as on a tty.
  void recordClose();

  std::vector<LineEvent> events() const;
  bool level(LineSignal signal) const;
  std::vector<DeviceControlBlock> settingsLog() const;
  // Called on the port's thread with every event as it is recorded.
  void setObserver(std::function<void(const LineEvent&)> observer);
  // Called on the port's thread with every line setting before the port goes on.
  void setSettingsObserver(std::function<void(const DeviceControlBlock&)> observer);
  // Called on the port's thread once the port has closed.
  void setCloseObserver(std::function<void()> observer);

  void setInput(uint8_t line, bool on);
  uint8_t inputs() const;
  // Called whenever an input changes (the device wakes its event wait).
  void setInputHook(std::function<void()> hook);

  // The bytes the port wrote that the far end took from the pseudo-terminal but has not yet put on
  // the line it plays (a simulator that paces them at a slower rate): what a real port's own queue
  // would still hold. 0 while no source is set.
  uint32_t heldOutput() const;
  // Called on the thread of the port that asks.
  void setHeldOutputSource(std::function<uint32_t()> source);

 private:
  mutable std::mutex lock_;
  std::vector<LineEvent> events_;
  std::vector<DeviceControlBlock> settings_;
  bool levels_[3] = {false, false, false};
  uint8_t inputs_ = 0;
  std::function<void(const LineEvent&)> observer_;
  std::function<void(const DeviceControlBlock&)> settingsObserver_;
  std::function<void()> closeObserver_;
  std::function<void()> inputHook_;
  std::function<uint32_t()> heldOutputSource_;
};

// Peers attached to device paths, for devices opened by path (the pseudo-terminal of a test).
void attachLinePeer(const std::string& devicePath, std::shared_ptr<LinePeer> peer);
void detachLinePeer(const std::string& devicePath);
std::shared_ptr<LinePeer> findLinePeer(const std::string& devicePath);

}  // namespace platform::serial

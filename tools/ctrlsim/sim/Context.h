#pragma once
// What the controller's protocols may use of the controller: its profile, memories and switches,
// the line (replies through the fault switches, plain terminal text), time and restarts.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "framework/bVect.h"
#include "tools/ctrlsim/sim/Faults.h"
#include "tools/ctrlsim/sim/Flash.h"
#include "tools/ctrlsim/sim/Profile.h"
#include "tools/ctrlsim/sim/Transcript.h"

namespace ctrlsim {

// What the controller holds besides its flash: the RAM the boot ROMs load, the images its
// firmware keeps (program, Orma pages), the web area and the report file.
struct Storage {
  bVect ram = bVect(0x10000, 0);
  size_t ramBytesLoaded = 0;
  bVect program;
  bVect pages;
  std::map<std::string, bVect> webArea;
  std::string report;  // "1:\info.txt"
};

class Context {
 public:
  virtual ~Context() = default;
  virtual const Profile& profile() const = 0;
  virtual Faults& faults() = 0;
  virtual Transcript& transcript() = 0;
  virtual Flash& flash() = 0;
  virtual Storage& storage() = 0;
  virtual uint64_t nowMs() const = 0;

  // Everything the controller says goes out here, through the fault switches of its channel;
  // `unless` names the switch that keeps just this text back, for the host's road of a text that
  // never comes.
  virtual void reply(bVect bytes, Channel channel, std::optional<FaultKind> unless) = 0;
  void reply(bVect bytes, Channel channel) { reply(std::move(bytes), channel, std::nullopt); }
  // Terminal text, on the same path.
  void print(const std::string& text, std::optional<FaultKind> unless = std::nullopt) {
    reply(bVect(text.begin(), text.end()), Channel::Terminal, unless);
  }
  virtual void after(uint32_t ms, std::function<void()> action) = 0;
  // What the controller said, typed once more ms later as it stands, past the fault switches;
  // a restart meanwhile drops it.
  virtual void typeAgain(bVect bytes, uint32_t laterMs) = 0;

  // The boot ROM has been told to run what it loaded.
  virtual void startKernel() = 0;
  // The controller restarts: deaf for ms; then() runs once it is up and the host has the port open.
  virtual void restart(uint32_t ms, std::function<void()> then) = 0;
  // The host sent again what the controller had already taken; a strict run reports it.
  virtual void duplicate(const std::string& what) = 0;
};

// One protocol the controller speaks on its serial line, fed byte by byte.
class Protocol {
 public:
  virtual ~Protocol() = default;
  virtual void receive(uint8_t byte) = 0;
  // Called as time passes with the silence on the line: since the later of the host's last byte
  // and the controller's own last late reply, and 0 while such a reply is still to go out. A host
  // waits for an answer before it goes on, so a controller that answers late owes it its full
  // wait from the answer.
  virtual void silence(uint64_t quietMs) { (void)quietMs; }
};

// Forgets a frame begun but not finished once the host has been quiet for the profile's
// inter-byte timeout, so that the frame sent again is read from its start. The transcript says
// what ("boot ROM drops a partial frame") and how many bytes.
void dropPartialFrame(Context& context, bVect& frame, uint64_t quietMs, const std::string& what);

// A boot ROM's checked load frame: length data bytes from dataAt go into RAM at address,
// wrapping at 64 KiB. The same frame as the last one taken is a resend.
void loadIntoRam(Context& context, const bVect& frame, bVect& lastLoad, uint16_t address, size_t dataAt, size_t length);

}  // namespace ctrlsim

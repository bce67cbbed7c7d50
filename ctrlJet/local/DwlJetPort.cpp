// The job's port, its modem lines and the waits that deliver what it receives.
#include <algorithm>
#include <exception>

#include "ctrlJet/PortOpenFailure.h"
#include "ctrlJet/local/DwlJet.h"
#include "framework/Excpt.h"
#include "links/serial/SioComPort.h"
#include "platform/Clock.h"
#include "platform/Inbox.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int OpenErrorLine = 200;
constexpr uint32_t LineStepMs = 50;
constexpr uint32_t RunReleaseMs = 100;
constexpr uint32_t StandbySettleMs = 500;
constexpr uint16_t Asserted = 0;
constexpr uint16_t Released = 1;
// How often a wait that ends on a stop looks for it: a stop wakes no inbox.
constexpr uint64_t StopLookMs = 10;

// The port number in a name such as "COM12": the leading digits from its fourth character on.
uint16_t portNumberOf(const Str& name) {
  if (name.find(u"COM") == Str::npos) return 0;
  uint16_t number = 0;
  for (size_t i = 3; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i)
    number = static_cast<uint16_t>(number * 10 + (name[i] - u'0'));
  return number;
}

}  // namespace

void DwlJet::open(const Str& name) {
  close();
  const uint16_t number = portNumberOf(name);
  std::exception_ptr failure;
  if (name.find(u"COM") != Str::npos) {
    try {
      port->SetComNumber(number);
      setRTS(Released);
      setDTR(Released);
      port->SetOpen(true);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!isOpen()) throw RunTimeError("DwlJet", "DwlJet::open", OpenErrorLine, portOpenFailureText(number, failure));
}

void DwlJet::close() {
  try {
    port->SetOpen(false);
  } catch (...) {
    // Closing never fails the job: the port is gone either way.
  }
}

bool DwlJet::isOpen() const { return port->Open(); }

void DwlJet::setDTR(uint16_t value) {
  const bool asserted = value == Asserted;
  if (asserted != port->DTR()) lineMoves();
  port->SetDTR(asserted);
}

void DwlJet::setRTS(uint16_t value) {
  const bool asserted = value == Asserted;
  if (asserted != port->RTS()) lineMoves();
  port->SetRTS(asserted);
}

// Until the flash is touched, a stop moves no line: the entry would reset the controller or take
// it into its boot ROM for a job that has ended.
void DwlJet::lineMoves() const {
  if (stopEndsWaits) checkAbort();
}

bool DwlJet::controllerHeld() const { return isOpen() && (port->DTR() || port->RTS()); }

void DwlJet::setBaudRate(int32_t rate) { port->SetBaud(rate); }

void DwlJet::setBreak(bool on) { port->SetBreak(on); }

bool DwlJet::breakAfterPurge() {
  try {
    port->FlushOutBuffer();
  } catch (...) {
    // A port that cannot purge refuses the break below as well.
  }
  return port->SetBreak(true);
}

void DwlJet::setDownloadLines(uint16_t lineCount) {
  switch (lineCount) {
    case 0:
      setDTR(Asserted);
      pause(static_cast<uint32_t>(intParam(u"TimeActiveReset")));
      break;
    case 1:
      setDTR(Asserted);
      pause(LineStepMs);
      break;
    case 2:
      pulseDtrWithRts(Asserted);
      break;
    default:
      break;
  }
}

// The return to run mode is what a stop asks for: it runs its course.
void DwlJet::setRunLines(uint16_t lineCount) {
  stopEndsWaits = false;
  switch (lineCount) {
    case 0:
      setDTR(Released);
      break;
    case 1:
      setDTR(Released);
      pause(RunReleaseMs);
      break;
    case 2:
      pulseDtrWithRts(Released);
      break;
    default:
      break;
  }
}

// With two lines, RTS selects what the processor does when the DTR pulse ends.
void DwlJet::pulseDtrWithRts(uint16_t rts) {
  setDTR(Asserted);
  setRTS(rts);
  pause(LineStepMs);
  setDTR(Released);
  pause(LineStepMs);
}

void DwlJet::putZizazInStandby() {
  setRTS(Released);
  pause(LineStepMs);
  setDTR(Asserted);
  pause(LineStepMs);
  setDTR(Released);
  pause(StandbySettleMs);
}

void DwlJet::processMessages() {
  platform::pumpMessages();
  // A notification the port gave up on (the job slept through its 3000 ms send) announces its
  // bytes to nobody: they are taken here instead of waiting for the next byte to arrive.
  try {
    while (port->InBuffUsed() > 0) rxBuffer.push_back(static_cast<unsigned char>(port->GetChar()));
  } catch (const std::exception&) {
    // A port that failed under us delivers nothing more; the protocol's wait decides.
  }
}

// The entry's pauses hold the controller in reset or its boot ROM: until the flash is touched, a
// stop ends them.
void DwlJet::pause(uint32_t ms) {
  platform::Clock& clock = platform::clock();
  if (!stopEndsWaits) return clock.sleepMs(ms);
  const uint64_t end = clock.monotonicMs() + ms;
  for (uint64_t now = clock.monotonicMs(); now < end; now = clock.monotonicMs()) {
    checkAbort();
    clock.sleepMs(static_cast<uint32_t>(std::min<uint64_t>(end - now, StopLookMs)));
  }
  checkAbort();
}

bool DwlJet::pollWindow(uint32_t ms, const std::function<bool()>& done) {
  platform::Clock& clock = platform::clock();
  const uint64_t end = clock.monotonicMs() + ms;
  for (;;) {
    if (stopEndsWaits) checkAbort();
    processMessages();
    if (done && done()) return true;
    const uint64_t now = clock.monotonicMs();
    if (now >= end) return false;
    const uint64_t sliceMs = stopEndsWaits ? std::min<uint64_t>(end - now, StopLookMs) : end - now;
    // The inbox's own wait: it watches the port's device, so a reply is read on this thread.
    clock.waitOn([](uint32_t left) { platform::waitForMessage(left); }, static_cast<uint32_t>(sliceMs),
                 platform::messagesWaiting);
  }
}

}  // namespace Varnu::CTRLJET

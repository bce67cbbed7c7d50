// The receive buffer that the port's data-available notification fills, and the one write
// operation every protocol sends its frames through.
#include <algorithm>
#include <exception>

#include "ctrlJet/local/DwlJet.h"
#include "framework/UserDialogs.h"
#include "links/serial/SioComPort.h"
#include "platform/Clock.h"
#include "platform/serial/LineTiming.h"

namespace Varnu::CTRLJET {
namespace {

// Longer than a byte takes on any line the controllers are used on (50 baud: 200 ms).
constexpr uint64_t StalledOutputMs = 250;
// A block of 4096 bytes at 1200 baud.
constexpr uint64_t OutputLeavingCeilingMs = 40000;
// The latest the job sees that the output has gone.
constexpr uint64_t LongestOutputLookMs = 20;

// Asking how much is still queued may cost a round trip to the far end of the port (what a
// simulator holds back), so the job does not ask every millisecond: while much is queued it looks
// again after half the time the rest needs at the pace the queue has drained since the wait began.
uint32_t nextOutputLookMs(uint32_t first, uint32_t held, uint64_t waitedMs) {
  const uint64_t gone = first > held ? first - held : 0;
  if (gone == 0) return 1;
  return static_cast<uint32_t>(std::clamp<uint64_t>(held * waitedMs / gone / 2, 1, LongestOutputLookMs));
}

}  // namespace

// Bytes already taken by processMessages are not announced twice: take only what is there.
void DwlJet::onDataAvailable(TSioCustomComPort& component, uint16_t count) {
  for (uint16_t i = 0; i < count && component.InBuffUsed() > 0; ++i)
    rxBuffer.push_back(static_cast<unsigned char>(component.GetChar()));
}

// A closed port has nothing to discard; the transaction on it then simply gets no reply.
void DwlJet::flushInput() {
  if (isOpen()) port->FlushInBuffer();
  rxBuffer.clear();
}

bVect DwlJet::readBytes(unsigned count) {
  if (count == 0 || rxBuffer.size() < count) return {};
  bVect bytes(rxBuffer.begin(), rxBuffer.begin() + count);
  rxBuffer.erase(rxBuffer.begin(), rxBuffer.begin() + count);
  return bytes;
}

bool DwlJet::writeBlock(const bVect& frame) {
  // Until the flash is touched, a stop sends nothing more: no frame of the entry, no greeting.
  if (stopEndsWaits) checkAbort();
  try {
    port->FlushOutBuffer();
    if (port->OutBuffFree() >= frame.size()) {
      port->PutBlock(frame.data(), static_cast<uint16_t>(frame.size()));
      if (held_.awaitsFrame()) awaitTouchingFrameLeft(frame.size());
      return true;
    }
  } catch (const std::exception&) {
    return false;
  }
  showError(u"write::NO SPACE");
  return false;
}

// Until the port let go of the frame (its last byte handed to the device), the next write or the
// close would drop it unsent. No answer can come before it left, so the wait costs nothing. A frame
// still held past its bound may leave yet, and so may one whose wait failed (the port or the job's
// thread raised in it): the warning goes up all the same, before the failure goes on.
void DwlJet::awaitTouchingFrameLeft(size_t frameBytes) {
  std::exception_ptr failure;
  try {
    outputLeftMs(static_cast<uint32_t>(lineTimeMs(frameBytes)) + LeaveMarginMs);
  } catch (...) {
    failure = std::current_exception();
  }
  held_.frameLeft();
  if (failure) std::rethrow_exception(failure);
}

uint32_t DwlJet::heldOutput() {
  try {
    return isOpen() ? port->OutBuffUsed() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Bytes still queued count as unsent: a block that goes out behind them is not cut short by
// the purge before the next write.
bool DwlJet::waitOutputSent(uint32_t boundMs) { return drainOutput(boundMs, boundMs, false).drained; }

// On Linux a write returns once the kernel has the bytes, and a line slower than the rate the
// port was set to (a converter, a paced wire) holds them far longer than their time at that
// rate: only the queue tells when they are gone. Output that stops leaving (a port that never
// lets go of it) ends the wait all the same, and so does the ceiling, however slowly it trickles.
uint64_t DwlJet::outputGoneMs() { return drainOutput(OutputLeavingCeilingMs, StalledOutputMs, true).seenMs; }

DwlJet::OutputDrain DwlJet::drainOutput(uint64_t boundMs, uint64_t stalledMs, bool stopEnds) {
  platform::Clock& clock = platform::clock();
  const uint64_t startMs = clock.monotonicMs();
  uint64_t seenMs = startMs;
  uint64_t movedMs = startMs;
  const uint32_t first = heldOutput();
  for (uint32_t held = first; held > 0;) {
    seenMs = clock.monotonicMs();
    if (seenMs - movedMs >= stalledMs || seenMs - startMs >= boundMs || (stopEnds && terminated())) return {false, seenMs};
    pollWindow(nextOutputLookMs(first, held, seenMs - startMs), nullptr);
    const uint32_t left = heldOutput();
    if (left < held) movedMs = clock.monotonicMs();
    held = left;
  }
  return {true, seenMs};
}

uint64_t DwlJet::outputLeftMs(uint32_t boundMs) {
  uint64_t leftMs = 0;
  waitForPort(boundMs, [&] {
    leftMs = port->OutputLeftMs();
    return leftMs != 0;
  });
  return leftMs;
}

uint64_t DwlJet::lineTimeMs(size_t bytes) {
  const unsigned halfBits = 2u * (1u + port->DataBits() + (port->Parity() == pNone ? 0u : 1u) + port->StopBits());
  const uint64_t us = platform::serial::charactersTimeUs(static_cast<uint32_t>(port->Baud()), halfBits, bytes);
  return (us + 999) / 1000;
}

bool DwlJet::waitForPort(uint32_t boundMs, const std::function<bool()>& done) {
  platform::Clock& clock = platform::clock();
  const uint64_t end = clock.monotonicMs() + boundMs;
  while (!done()) {
    if (clock.monotonicMs() >= end) return false;
    pollWindow(1, nullptr);
  }
  return true;
}

}  // namespace Varnu::CTRLJET

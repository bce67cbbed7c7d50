#include "links/modbus/ModbusRtuLink.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

#include "framework/Excpt.h"
#include "framework/Log.h"
#include "links/modbus/ModbusTexts.h"
#include "links/modbus/TModbusMaster.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"

namespace MODBUS {
namespace {

// Slave address, function code and the two CRC bytes: the shortest frame there is.
constexpr std::size_t MinFrameSize = 4;
constexpr std::size_t CrcSize = 2;
// A write's echo: address, function, register and value or quantity, CRC.
constexpr std::size_t WriteEchoSize = 8;

// The length a reply's own function code and byte count promise, 0 where they promise none. A
// CRC alone cannot end a reply: a shorter piece of one can end in a valid CRC by chance (the echo
// 07 06 FF 94 00 CF B8 00 does after its seventh byte).
std::size_t promisedLength(const bVect& reply) {
  switch (reply[1]) {
    case 0x01: case 0x02: case 0x03: case 0x04:
      return reply.size() > MinFrameSize ? 5 + std::size_t{reply[2]} : 0;
    case 0x05: case 0x06: case 0x0F: case 0x10:
      return WriteEchoSize;
    default:
      return 0;
  }
}

bool isWholeFrame(const bVect& reply) {
  return reply.size() >= MinFrameSize && reply.size() >= promisedLength(reply) && TModbusMaster::CheckCRC(reply);
}

// A late reply belongs to the line, not to one open of it: the remote job's readers open and
// close the port for every attempt. Per COM number, until when (tick count) a reply that did not
// come in time may still come, on the clock it was read from.
constexpr int32_t LateReplyWaitCeilingMs = 1000;

struct LateReplies {
  struct Deadline {
    uint32_t until;
    uint64_t clock;
  };
  std::mutex lock;
  std::map<int32_t, Deadline> byPort;
};

LateReplies& lateReplies() {
  static LateReplies replies;
  return replies;
}

void expectLateReply(int32_t comNumber, int32_t timeoutMs) {
  const uint32_t until = platform::clock().tickCountMs() + static_cast<uint32_t>(std::min(timeoutMs, LateReplyWaitCeilingMs));
  LateReplies& replies = lateReplies();
  std::lock_guard<std::mutex> guard(replies.lock);
  replies.byPort[comNumber] = {until, platform::clockGeneration()};
}

std::optional<uint32_t> takeLateReply(int32_t comNumber) {
  LateReplies& replies = lateReplies();
  std::lock_guard<std::mutex> guard(replies.lock);
  const auto found = replies.byPort.find(comNumber);
  if (found == replies.byPort.end()) return std::nullopt;
  const LateReplies::Deadline deadline = found->second;
  replies.byPort.erase(found);
  if (deadline.clock != platform::clockGeneration()) return std::nullopt;
  return deadline.until;
}

}  // namespace

bool ModbusRtuLink::Open(const RtuLineSettings& settings) {
  openFailure_ = nullptr;
  comNumber_ = settings.comNumber;
  try {
    port_->configure(settings);
    // Both lines dropped before the port opens.
    port_->setRts(false);
    port_->setDtr(false);
  } catch (const std::exception&) {
    return false;
  }
  try {
    port_->open();
    return true;
  } catch (const std::exception& error) {
    Varnu::logMessage(MasterSourceFile, "TModbusMaster::OpenCom", __LINE__,
                      STR_MSG_EXCEPTION_COM_OPEN + ": " + Varnu::Str(platform::utf8ToUtf16(error.what())));
    openFailure_ = std::current_exception();
    return false;
  }
}

bool ModbusRtuLink::Close() {
  try {
    port_->close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ModbusRtuLink::ClearBuffers() {
  try {
    port_->flushInBuffer();
    port_->flushOutBuffer();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Varnu::Str ModbusRtuLink::unavailableText() const { return STR_MSG_COM_PORT_NOT_OPENED; }

bVect ModbusRtuLink::frame(uint8_t slave, uint8_t functionCode, const bVect& data, uint16_t, uint16_t) const {
  bVect request;
  request << slave << functionCode << data;
  TModbusMaster::AppendCRC(request);
  return request;
}

bool ModbusRtuLink::ready() {
  if (!IsOpen()) return false;
  if (const std::optional<uint32_t> until = takeLateReply(comNumber_)) letLateReplyPass(*until);
  discardStale();
  return true;
}

// Ends as soon as the late reply is whole: a controller that answers late costs its lateness, one
// that does not answer at all what is left of the wait.
void ModbusRtuLink::letLateReplyPass(uint32_t until) {
  const auto left = static_cast<int32_t>(until - platform::clock().tickCountMs());
  bVect late;
  if (left > 0) gather(late, left);
}

void ModbusRtuLink::discardStale() {
  if (!ClearBuffers()) throw ModbusException(MasterSourceFile, "TModbusMaster::function", __LINE__, STR_MSG_CLEAR_BUFFER_ERROR);
}

bool ModbusRtuLink::send(const bVect& frame) {
  if (!IsOpen()) return false;
  try {
    port_->putBlock(frame);
    port_->processCommunications();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Reception ModbusRtuLink::receive(uint16_t, int32_t timeoutMs) {
  bVect reply;
  switch (gather(reply, timeoutMs)) {
    case Gathered::Frame:
      return {Reception::Outcome::Received, bVect(reply.begin(), reply.end() - CrcSize)};
    case Gathered::TimeUp:
      expectLateReply(comNumber_, timeoutMs);
      return {Reception::Outcome::TimedOut, {}};
    case Gathered::Stopped:
      break;
  }
  return {};
}

// Every append is examined before the time is looked at, so bytes of the last poll count.
ModbusRtuLink::Gathered ModbusRtuLink::gather(bVect& bytes, int32_t timeoutMs) {
  platform::Clock& clock = platform::clock();
  const uint32_t start = clock.tickCountMs();
  bytes = readResponse();
  for (;;) {
    if (isWholeFrame(bytes)) return Gathered::Frame;
    if (static_cast<int64_t>(clock.tickCountMs() - start) > timeoutMs) return Gathered::TimeUp;
    if (stopRequested_ && stopRequested_()) return Gathered::Stopped;
    port_->waitForInput(PollIntervalMs);
    bytes << readResponse();
  }
}

bVect ModbusRtuLink::readResponse() {
  if (!IsOpen()) return {};
  port_->processCommunications();
  const std::size_t waiting = port_->inBuffUsed();
  if (waiting == 0) return {};
  try {
    return port_->getBlock(waiting);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace MODBUS

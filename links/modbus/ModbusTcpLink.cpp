#include "links/modbus/ModbusTcpLink.h"

#include <array>

#include "framework/MessageTexts.h"
#include "links/modbus/ModbusBytes.h"
#include "links/modbus/ModbusJobLog.h"

namespace MODBUS {
namespace {

// MBAP header: transaction id, protocol id, length (of what follows it), then the unit byte.
constexpr std::size_t HeaderSize = 7;
constexpr std::size_t LengthOffset = 4;
constexpr std::size_t UnitOffset = 6;
// The length counts the unit byte and the PDU: at least the function byte, at most 253 bytes.
constexpr uint16_t MinLength = 2;
constexpr uint16_t MaxLength = 254;

}  // namespace

bool ModbusTcpLink::Connect(const Varnu::Str& host, uint16_t port) {
  writeJobLog(Varnu::Str(u"Connected"));
  host_ = host.toUtf8();
  port_ = port;
  try {
    client_.connect(host_, port_, ConnectTimeoutMs);
    return true;
  } catch (const platform::SocketError&) {
    return false;
  }
}

bool ModbusTcpLink::EnsureConnected() { return client_.connected() || reconnect(); }

// One receive both drops what is stale and finds a connection the peer has closed, before the
// request goes out; a fresh connection holds nothing stale.
bool ModbusTcpLink::ready() { return client_.discardInput() || reconnect(); }

bool ModbusTcpLink::reconnect() {
  writeJobLog(Varnu::Str(u"Reconnected"));
  try {
    client_.connect(host_, port_, ConnectTimeoutMs);
    return true;
  } catch (const platform::SocketError&) {
    writeJobLog(Varnu::Str(u"Reconnected Error"));
    return false;
  }
}

void ModbusTcpLink::Disconnect() {
  writeJobLog(Varnu::Str(u"Disconnected"));
  client_.disconnect();
}

Varnu::Str ModbusTcpLink::unavailableText() const { return STR_MSG_UNAVAIL_CONNECTION; }

bVect ModbusTcpLink::frame(uint8_t slave, uint8_t functionCode, const bVect& data, uint16_t transactionId,
                           uint16_t protocolId) const {
  bVect request;
  request.reserve(HeaderSize + 1 + data.size());
  appendWord(request, transactionId);
  appendWord(request, protocolId);
  appendWord(request, static_cast<uint16_t>(data.size() + 2));
  request.push_back(slave);
  request.push_back(functionCode);
  request.insert(request.end(), data.begin(), data.end());
  return request;
}

bool ModbusTcpLink::send(const bVect& frame) {
  if (frame.empty()) return false;
  try {
    client_.writeAll(frame.data(), frame.size(), platform::TcpClient::deadlineAfterMs(readTimeoutMs_));
    return true;
  } catch (const platform::SocketError&) {
    Disconnect();
    return false;
  }
}

// The reply timeout of a TCP link is its read timeout; the master's adaptive one is for RTU.
// The request has just gone out on this connection: a peer that has closed it since is a socket
// error for the read to find, not a reason to reconnect and wait out a reply that cannot come.
Reception ModbusTcpLink::receive(uint16_t transactionId, int32_t) {
  const auto deadline = platform::TcpClient::deadlineAfterMs(readTimeoutMs_);
  for (;;) {
    std::optional<Frame> reply = readFrame(deadline);
    if (!reply) return {};
    const uint16_t replyId = reply->transactionId;
    if (replyId == transactionId) return {Reception::Outcome::Received, std::move(reply->unitAndPdu)};
    // A late reply to an earlier request: drop it and wait on for ours.
    writeJobLog(Varnu::Str(u"Discarded reply of transaction ") << static_cast<unsigned>(replyId) << " (expected "
                << static_cast<unsigned>(transactionId) << ")");
  }
}

std::optional<ModbusTcpLink::Frame> ModbusTcpLink::readFrame(platform::TcpClient::Deadline deadline) {
  std::array<unsigned char, HeaderSize> header;
  try {
    client_.readExactly(header.data(), HeaderSize, deadline);
  } catch (const platform::ReadTimeout&) {
    onReadTimeout();
    return std::nullopt;
  } catch (const platform::SocketError&) {
    onSocketError();
    return std::nullopt;
  }
  readTimeoutsInRow_ = 0;
  const uint16_t length = wordAt(header.data(), LengthOffset);
  if (length < MinLength || length > MaxLength) {
    // Without a trustworthy length the stream cannot be resynchronised: start afresh.
    writeJobLog(Varnu::Str(u"Bad frame length ") << static_cast<unsigned>(length));
    Disconnect();
    return std::nullopt;
  }
  Frame frame{wordAt(header.data(), 0), bVect(length)};
  frame.unitAndPdu[0] = header[UnitOffset];
  try {
    client_.readExactly(frame.unitAndPdu.data() + 1, length - 1u, deadline);
  } catch (const platform::ReadTimeout&) {
    // Part of a frame arrived: whatever follows would be read out of step.
    writeJobLog(Varnu::Str(u"EIdReadTimeout"));
    Disconnect();
    return std::nullopt;
  } catch (const platform::SocketError&) {
    onSocketError();
    return std::nullopt;
  }
  return frame;
}

void ModbusTcpLink::onReadTimeout() {
  writeJobLog(Varnu::Str(u"EIdReadTimeout"));
  if (++readTimeoutsInRow_ > ReadTimeoutsBeforeDisconnect) Disconnect();
}

void ModbusTcpLink::onSocketError() {
  writeJobLog(Varnu::Str(u"EIdSocketError"));
  Disconnect();
}

}  // namespace MODBUS

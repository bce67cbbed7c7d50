/*
 * Runs Modbus transactions over whichever transport was chosen last, serial or TCP. Register reads
 * and writes build their data, and function() has the active link frame, send and receive it, then
 * checks slave and function code and strips both. Failures become exceptions or empty replies
 * depending on RaiseErrors, except that writes and an unavailable link raise regardless. Serial
 * timeouts and good replies feed counters that lengthen or shorten the reply timeout within a
 * floor and a ceiling. OpenCom or ConnectTCP comes before the first transaction.
 */
#include "links/modbus/TModbusMaster.h"

#include <algorithm>
#include <array>

#include "framework/Excpt.h"
#include "framework/MessageTexts.h"
#include "framework/UserDialogs.h"
#include "links/modbus/ModbusBytes.h"
#include "links/modbus/ModbusRtuLink.h"
#include "links/modbus/ModbusTcpLink.h"
#include "links/modbus/ModbusTexts.h"

namespace MODBUS {
namespace {

constexpr uint8_t ExceptionFlag = 0x80;

// The texts of exception codes 1 to 8.
const std::array<const Varnu::Str*, 8> exceptionCodeTexts = {
    &STR_MSG_ILLEGAL_FUNCTION,     &STR_MSG_ILLEGAL_DATA_ADDRESS, &STR_MSG_ILLEGAL_DATA_VALUE,
    &STR_MSG_SLAVE_DEVICE_FAILURE, &STR_MSG_ACKNOWLEDGE,          &STR_MSG_SLAVE_DEVICE_BUSY,
    &STR_MSG_NEGATIVE_ACKNOWLEDGE, &STR_MSG_MEMORY_PARITY_ERROR,
};

}  // namespace

// One ceiling for all masters: SetTimeout on one of them changes how far the others may lengthen
// their timeouts.
std::atomic<int32_t> TModbusMaster::timeoutCeilingMs_{MinimumCeilingMs};

TModbusMaster::TModbusMaster() : TModbusMaster(newSerialPort()) {}

TModbusMaster::TModbusMaster(std::unique_ptr<ModbusRtuPort> serialPort)
    : rtu_(std::make_unique<ModbusRtuLink>(std::move(serialPort))), tcp_(std::make_unique<ModbusTcpLink>()) {
  ResetCounters();
  loadMessages();
}

TModbusMaster::~TModbusMaster() {
  if (transport_ == ConnectionSerial) CloseCom();
}

// A floor of 0 means none has been learned yet. The current timeout stays as it is.
void TModbusMaster::ResetCounters() {
  failuresInRow_ = 0;
  successesInRow_ = 0;
  timeoutFloorMs_ = 0;
}

int32_t TModbusMaster::ReadTimeoutsInRow() const { return tcp_->ReadTimeoutsInRow(); }

bool TModbusMaster::OpenCom(int32_t comNumber, int32_t baudRate, int32_t parityCode, int16_t stopBits,
                            bool noHardwareFlow) {
  // Set before anything can fail, so the destructor closes the port even after an unsuccessful
  // open.
  transport_ = ConnectionSerial;
  if (!CloseCom()) {
    Varnu::showError(STR_MSG_CANNOT_CLOSE_COM_PORT);
    return false;
  }
  // Replaces what an earlier SetTimeout gave the serial side, so a caller's own timeout has to be
  // set after the port is opened.
  timeoutMs_ = SerialTimeoutMs;
  return rtu_->Open({comNumber, baudRate, parityCode, stopBits, noHardwareFlow});
}

bool TModbusMaster::CloseCom() { return rtu_->Close(); }

std::exception_ptr TModbusMaster::OpenFailure() const { return rtu_->OpenFailure(); }

// Both links get the request, so it holds whichever transport is chosen later. A wait it ends
// comes back from function() as an empty reply, without an exception.
void TModbusMaster::SetStopRequest(const std::function<bool()>& stopRequested) {
  rtu_->setStopRequest(stopRequested);
  tcp_->setStopRequest(stopRequested);
}

bool TModbusMaster::IsOpen() { return rtu_->IsOpen(); }

// The flag is inverted: 0 switches the line on, any other value switches it off. SetRTS works the
// same way, SetBreak does not.
void TModbusMaster::SetDTR(int16_t flag) { rtu_->port().setDtr(flag == 0); }

void TModbusMaster::SetRTS(int16_t flag) { rtu_->port().setRts(flag == 0); }

void TModbusMaster::SetBreak(int32_t on) { rtu_->port().setBreak(on != 0); }

bool TModbusMaster::ClearBuffers() { return rtu_->ClearBuffers(); }

bool TModbusMaster::ConnectTCP(const Varnu::Str& host, uint16_t port) {
  // The choice stands even when connecting fails; the next transaction then tries to reconnect to
  // the same host and port.
  transport_ = ConnectionTcp;
  return tcp_->Connect(host, port);
}

bool TModbusMaster::EnsureConnected() { return tcp_->EnsureConnected(); }

void TModbusMaster::DisconnectTCP() { tcp_->Disconnect(); }

ModbusLink& TModbusMaster::activeLink() {
  if (transport_ == ConnectionSerial) return *rtu_;
  return *tcp_;
}

bVect TModbusMaster::function(uint8_t slave, uint8_t functionCode, const bVect& data, uint16_t transactionId,
                              uint16_t protocolId) {
  ModbusLink& link = activeLink();
  if (!link.ready()) throw ModbusException(MasterSourceFile, "TModbusMaster::function", __LINE__, link.unavailableText());
  const bVect request = link.frame(slave, functionCode, data, transactionId, protocolId);
  if (!link.send(request)) return failure(STR_MSG_WRITE_QUERY_ERROR);
  // Only the serial link waits by timeoutMs_; the TCP link uses the read timeout given to it by
  // SetTimeout.
  Reception reply = link.receive(transactionId, timeoutMs_);
  switch (reply.outcome) {
    case Reception::Outcome::Received:
      return checkedReply(std::move(reply.pdu), slave, functionCode);
    case Reception::Outcome::TimedOut:
      return failedReception();
    case Reception::Outcome::ReadFailed:
      break;
  }
  // A broken-off read gives an empty reply even with RaiseErrors set, and leaves the counters
  // alone.
  return {};
}

// Both links deliver at least two bytes, so address and function can be read unchecked. Error
// replies count neither as success nor as failure for the timeout.
bVect TModbusMaster::checkedReply(bVect pdu, uint8_t slave, uint8_t functionCode) {
  if (pdu[0] != slave) return failure(STR_MSG_ERROR_ON_DEVICE_ADDRESS_FIELD);
  // An exception reply carries the request's function code with the top bit set: 0x03 comes back
  // as 0x83.
  if (pdu[1] == static_cast<uint8_t>(functionCode + ExceptionFlag)) return failure(exceptionReplyText(pdu));
  if (pdu[1] != functionCode) return failure(STR_MSG_ERROR_ON_FUNCTION_FIELD);
  noteSuccess();
  pdu.erase(pdu.begin(), pdu.begin() + 2);
  return pdu;
}

Varnu::Str TModbusMaster::exceptionReplyText(const bVect& pdu) {
  // A reply without a code byte counts as code 0 and gets the unknown error text; code 2 picks the
  // table's second entry.
  const unsigned code = pdu.size() > 2 ? pdu[2] : 0;
  if (code < 1 || code > exceptionCodeTexts.size()) return STR_MSG_UNKNOWN_ERROR;
  return STR_ERROR + ": " + *exceptionCodeTexts[code - 1];
}

bVect TModbusMaster::failedReception() {
  // Runs before the count goes up, so it sees only earlier failures: the third in a row is the
  // first that can lengthen the timeout.
  const bool raised = IncreaseTimeout();
  ++failuresInRow_;
  successesInRow_ = 0;
  // The failure that lengthened the timeout is forgiven: the next wait may be long enough.
  if (raised) return {};
  return failure(STR_MSG_NULL_RESP_OR_TIMEOUT);
}

void TModbusMaster::noteSuccess() {
  failuresInRow_ = 0;
  ++successesInRow_;
  // The floor is the timeout in force when the streak first gets this long. Only a timeout raised
  // above it later is shortened again, by 1 ms for each full streak.
  if (timeoutFloorMs_ == 0 && successesInRow_ == FloorLearnedAfterSuccesses) timeoutFloorMs_ = timeoutMs_;
  if (timeoutFloorMs_ > 0 && successesInRow_ == SuccessesPerTimeoutDecrease && timeoutMs_ > timeoutFloorMs_) {
    successesInRow_ = 0;
    --timeoutMs_;
  }
  if (successesInRow_ == SuccessesWrapAt) successesInRow_ = 0;
}

bVect TModbusMaster::failure(const Varnu::Str& message) {
  if (RaiseErrors) throw ModbusException(MasterSourceFile, "TModbusMaster::function", __LINE__, message);
  return {};
}

bool TModbusMaster::IncreaseTimeout() {
  // The step is taken only if the result stays at or below the ceiling.
  if (failuresInRow_ < 2 || timeoutMs_ > timeoutCeilingMs_ - TimeoutStepMs) return false;
  timeoutMs_ += TimeoutStepMs;
  return true;
}

bool TModbusMaster::SetTimeout(int32_t ms) {
  tcp_->SetReadTimeout(static_cast<uint32_t>(std::max(ms, 0)));
  timeoutMs_ = ms;
  // A short timeout still leaves room to adapt, as the ceiling does not drop below its minimum.
  timeoutCeilingMs_ = std::max(ms, MinimumCeilingMs);
  return true;
}

TRegisters TModbusMaster::ReadHoldingRegisters(uint8_t slave, uint16_t start, int32_t count, bool alternativeRead,
                                               uint16_t transactionId, uint16_t protocolId) {
  bVect request;
  request.reserve(4);
  appendWord(request, start);
  appendWord(request, static_cast<uint16_t>(count));
  const uint8_t functionCode = alternativeRead ? FnReadHoldingRegistersAlt : FnReadHoldingRegisters;
  bVect reply = function(slave, functionCode, request, transactionId, protocolId);
  // A byte count that disagrees with the bytes behind it means a cut or shifted reply: its
  // registers would be wrong, so the read failed.
  if (reply.empty() || reply[0] != static_cast<uint8_t>(reply.size() - 1)) return {};
  // Two registers arrive as 04 and four data bytes; only the four go into the result.
  reply.erase(reply.begin());
  return TRegisters(reply);
}

uint16_t TModbusMaster::PresetSingleRegister(uint8_t slave, uint16_t address, uint16_t value,
                                             uint16_t transactionId, uint16_t protocolId) {
  bVect request;
  appendWord(request, address);
  appendWord(request, value);
  const bVect reply = function(slave, FnPresetSingleRegister, request, transactionId, protocolId);
  checkPresetReply(reply, address, "TModbusMaster::PresetSingleRegister");
  // This is the value the slave echoed; comparing it with the one sent is left to the caller.
  return wordAt(reply, 2);
}

void TModbusMaster::PresetMultipleRegisters(uint8_t slave, uint16_t start, uint16_t quantity,
                                            const TRegisters& values, uint16_t transactionId, uint16_t protocolId) {
  const char* const name = "TModbusMaster::PresetMultipleRegisters";
  bVect request;
  request.reserve(5 + 2 * values.size());
  appendWord(request, start);
  appendWord(request, quantity);
  // Three values give a byte count of 6. The count is a single byte, so at most 127 values fit,
  // and quantity has to match their number.
  request.push_back(static_cast<unsigned char>(values.size() * 2));
  for (const uint16_t value : values) appendWord(request, value);
  const bVect reply = function(slave, FnPresetMultipleRegisters, request, transactionId, protocolId);
  checkPresetReply(reply, start, name);
  if (wordAt(reply, 2) != quantity) throw ModbusException(MasterSourceFile, name, __LINE__, STR_MSG_ERROR_ON_QUANTITY);
}

// Unlike reads, writes raise whatever RaiseErrors says: a write nobody confirmed must not pass.
void TModbusMaster::checkPresetReply(const bVect& reply, uint16_t address, const char* function) {
  // Empty replies from function() end here too, including a timeout it forgave.
  if (reply.size() < 4) throw ModbusException(MasterSourceFile, function, __LINE__, STR_MSG_ERROR_ON_RESPONSE_LENGHT);
  if (wordAt(reply, 0) != address)
    throw ModbusException(MasterSourceFile, function, __LINE__, STR_MSG_ERROR_ON_RESPONSE_ADDRESS);
}

void TModbusMaster::AppendCRC(bVect& frame) {
  const uint16_t crc = Crc16Modbus(frame);
  // CheckCRC compares the two bytes in this same order; both have to change together.
  frame << static_cast<unsigned char>(crc >> 8) << static_cast<unsigned char>(crc & 0xFF);
}

bool TModbusMaster::CheckCRC(const bVect& frame) {
  // Two CRC bytes need at least one byte in front of them to cover.
  if (frame.size() < 3) return false;
  const uint16_t crc = Crc16Modbus(bVect(frame.begin(), frame.end() - 2));
  return frame[frame.size() - 2] == (crc >> 8) && frame.back() == (crc & 0xFF);
}

}  // namespace MODBUS

#pragma once
// Modbus RTU: slave address, PDU, CRC. A reply is complete when the bytes gathered so far end in
// a valid CRC; the line is polled every 10 ms until then or until the master's reply timeout.
// An RTU reply names no request: a reply that comes after its read gave up would pass for the
// next request's (a register read's value for another register's), on this open of the port or
// on the next, whichever master opens it. After a read that timed out, the line is given as long
// again, up to a second, for that reply to come, and what comes is dropped before the next
// request on that port goes out.
#include <exception>
#include <memory>

#include "links/modbus/ModbusLink.h"
#include "links/modbus/ModbusRtuPort.h"

namespace MODBUS {

class ModbusRtuLink : public ModbusLink {
 public:
  static constexpr uint32_t PollIntervalMs = 10;

  explicit ModbusRtuLink(std::unique_ptr<ModbusRtuPort> port) : port_(std::move(port)) {}

  bool Open(const RtuLineSettings& settings);
  // What the port raised when the last Open failed to open it; empty after any other outcome.
  std::exception_ptr OpenFailure() const { return openFailure_; }
  bool Close();
  bool ClearBuffers();
  bool IsOpen() { return port_->isOpen(); }
  ModbusRtuPort& port() { return *port_; }

  bool ready() override;
  Varnu::Str unavailableText() const override;
  bVect frame(uint8_t slave, uint8_t functionCode, const bVect& data, uint16_t transactionId,
              uint16_t protocolId) const override;
  bool send(const bVect& frame) override;
  Reception receive(uint16_t transactionId, int32_t timeoutMs) override;
  void setStopRequest(std::function<bool()> stopRequested) override { stopRequested_ = std::move(stopRequested); }

 private:
  enum class Gathered { Frame, TimeUp, Stopped };
  // Polls the line into bytes until they end in a whole frame, the time is up, or the owner asks
  // the job to end.
  Gathered gather(bVect& bytes, int32_t timeoutMs);
  void letLateReplyPass(uint32_t until);
  void discardStale();
  // The bytes that have arrived by now, without waiting.
  bVect readResponse();

  std::unique_ptr<ModbusRtuPort> port_;
  std::function<bool()> stopRequested_;
  std::exception_ptr openFailure_;
  int32_t comNumber_ = 0;
};

}  // namespace MODBUS

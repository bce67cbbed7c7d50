#pragma once
// Modbus RTU: slave address, PDU, CRC. A reply is complete when the bytes gathered so far end in
// a valid CRC; the line is polled every 10 ms until then or until the master's reply timeout.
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
  void discardStale();
  // The bytes that have arrived by now, without waiting.
  bVect readResponse();

  std::unique_ptr<ModbusRtuPort> port_;
  std::function<bool()> stopRequested_;
  std::exception_ptr openFailure_;
};

}  // namespace MODBUS

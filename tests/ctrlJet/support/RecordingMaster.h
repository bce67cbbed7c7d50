#pragma once
// A Modbus master double for what a real peer would take too long to show: it records every
// request as (transaction id, function, address, value) and every reply timeout set, answers at
// once, reads 0xFF9D back as written, and lets the test fail or watch a request.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "links/modbus/TModbusMaster.h"

namespace remotetest {

struct Request {
  uint16_t transactionId;
  uint8_t function;
  uint16_t address;
  uint16_t value;  // the value written, the first register of a multiple write, the count of a read
  bool operator==(const Request&) const = default;
};

struct Recording {
  std::vector<Request> requests;
  std::vector<int32_t> timeouts;
  // Called before a request is answered; whatever it throws is the request's failure.
  std::function<void(const Request&)> onRequest;
};

class RecordingMaster : public MODBUS::TModbusMaster {
 public:
  explicit RecordingMaster(std::shared_ptr<Recording> recording) : recording_(std::move(recording)) {}

  bool OpenCom(int32_t, int32_t, int32_t, int16_t, bool) override { return true; }
  bool CloseCom() override { return true; }
  bool ConnectTCP(const Varnu::Str&, uint16_t) override { return true; }
  void DisconnectTCP() override {}
  bool SetTimeout(int32_t ms) override {
    recording_->timeouts.push_back(ms);
    return true;
  }
  MODBUS::TRegisters ReadHoldingRegisters(uint8_t, uint16_t start, int32_t count, bool, uint16_t transactionId,
                                          uint16_t) override {
    record({transactionId, MODBUS::FnReadHoldingRegisters, start, static_cast<uint16_t>(count)});
    MODBUS::TRegisters registers;
    registers.Add(registersPerBlock_);
    return registers;
  }
  uint16_t PresetSingleRegister(uint8_t, uint16_t address, uint16_t value, uint16_t transactionId,
                                uint16_t) override {
    record({transactionId, MODBUS::FnPresetSingleRegister, address, value});
    if (address == 0xFF9D) registersPerBlock_ = value;
    return value;
  }
  void PresetMultipleRegisters(uint8_t, uint16_t start, uint16_t, const MODBUS::TRegisters& values,
                               uint16_t transactionId, uint16_t) override {
    record({transactionId, MODBUS::FnPresetMultipleRegisters, start, values.empty() ? uint16_t{0} : values[0]});
  }

 private:
  void record(const Request& request) {
    recording_->requests.push_back(request);
    if (recording_->onRequest) recording_->onRequest(request);
  }

  std::shared_ptr<Recording> recording_;
  uint16_t registersPerBlock_ = 0;
};

}  // namespace remotetest

#pragma once
// The controller's Modbus slave. libmodbus checks each request and builds its reply or exception
// (so the host's master always meets an independent implementation); the register bank decides
// what a read shows and whether a write is taken. libmodbus writes its reply to a socket pair,
// from which the controller takes it to send it on its own line, through its fault switches.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "framework/bVect.h"
#include "tools/ctrlsim/sim/RegisterBank.h"

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace ctrlsim {

// The head of a request as the transcript shows it: "Modbus request id=7 fn=06 addr=FF95 value=0"
// (id "-" over RTU); the value is the word after the address (the count of a read or a multiple
// write, the value of a single write).
struct ModbusRequest {
  std::optional<uint16_t> transactionId;
  uint8_t function = 0;
  uint16_t address = 0;
  uint16_t value = 0;
  std::string describe() const;
};

class ModbusSlave {
 public:
  enum class Framing { Rtu, Tcp };

  // Nothing for a request too short to hold them.
  static std::optional<ModbusRequest> fields(const bVect& request, Framing framing);
  // The same read request asking for count registers.
  static bVect withCount(bVect request, Framing framing, uint16_t count);

  explicit ModbusSlave(RegisterBank& registers);
  ~ModbusSlave();
  ModbusSlave(const ModbusSlave&) = delete;
  ModbusSlave& operator=(const ModbusSlave&) = delete;

  // The reply to one whole request: RTU with its CRC, TCP with its MBAP header. Empty for an
  // RTU broadcast.
  bVect answer(const bVect& request, Framing framing);
  // The exception reply "slave device failure" to the request, whatever it asked.
  bVect refuse(const bVect& request, Framing framing);

 private:
  void showRegisters(uint16_t first, uint16_t count);
  bool takeWrite(modbus_t* context, const bVect& request, int header);
  bVect collectReply();

  RegisterBank& registers_;
  modbus_t* rtu_ = nullptr;
  modbus_t* tcp_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  int pair_[2] = {-1, -1};
};

}  // namespace ctrlsim

#pragma once
// The slave address every peer of the master's tests answers at, and the protocol identifier of
// a TCP frame's header.
#include <cstdint>

#include "links/modbus/TModbusMaster.h"

namespace modbustest {

constexpr uint8_t Slave = 1;
constexpr uint16_t Pid = MODBUS::ProtocolIdentifier;

}  // namespace modbustest

#pragma once
// Holding-register values as the master hands them to its callers.
#include <cstdint>
#include <vector>

#include "framework/bVect.h"

namespace MODBUS {

class TRegisters : public std::vector<uint16_t> {
 public:
  TRegisters() = default;
  explicit TRegisters(const bVect& bytes) { AddBytes(bytes); }

  void Add(uint16_t value) { push_back(value); }
  // Bytes in pairs, high byte first; a trailing odd byte becomes the high byte of a last value.
  void AddBytes(const bVect& bytes);
};

}  // namespace MODBUS

/*
 * Packs 16-bit values onto the end of a byte vector and reads them back at a byte offset: 0x1234
 * is stored as 12 34.
 */
#pragma once
// Modbus sends 16-bit fields high byte first.
#include <cstddef>
#include <cstdint>

#include "framework/bVect.h"

namespace MODBUS {

inline void appendWord(bVect& bytes, uint16_t value) {
  bytes.push_back(static_cast<unsigned char>(value >> 8));
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
}

// The caller makes sure that offset + 1 still lies inside the bytes.
inline uint16_t wordAt(const unsigned char* bytes, std::size_t offset) {
  return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

inline uint16_t wordAt(const bVect& bytes, std::size_t offset) { return wordAt(bytes.data(), offset); }

}  // namespace MODBUS

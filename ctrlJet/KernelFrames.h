#pragma once
// The integrity bytes of the boot ROM and RAM kernel frames.
#include <cstdint>

#include "framework/bVect.h"

namespace Varnu::CTRLJET {

// The three trailer bytes of a mode-0 kernel command (first byte in bits 0..7), from the value
// Crc16Modbus gives for the command: that value rotated left by 5 bits three times, each time
// its low byte emitted and then cleared.
uint32_t kernelTrailer(uint16_t crc);

// h = (h rotated left by 5 within 16 bits) XOR byte, over [first, last).
uint16_t rotl5Checksum(const uint8_t* first, const uint8_t* last);

// The mode-0 boot ROM's load checksum: the low byte of the sum of the bytes.
uint8_t bootLoadChecksum(const bVect& bytes);

}  // namespace Varnu::CTRLJET

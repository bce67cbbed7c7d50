#pragma once
// The integrity bytes of the boot ROM and RAM kernel frames, and what the kernel roads of modes 0
// and 1 share besides.
#include <cstddef>
#include <cstdint>

#include "framework/bVect.h"

namespace Varnu::CTRLJET {

class DwlJet;

// The three trailer bytes of a mode-0 kernel command (first byte in bits 0..7), from the value
// Crc16Modbus gives for the command: that value rotated left by 5 bits three times, each time
// its low byte emitted and then cleared.
uint32_t kernelTrailer(uint16_t crc);

// h = (h rotated left by 5 within 16 bits) XOR byte, over [first, last).
uint16_t rotl5Checksum(const uint8_t* first, const uint8_t* last);

// The mode-0 boot ROM's load checksum: the low byte of the sum of the bytes.
uint8_t bootLoadChecksum(const bVect& bytes);

// The mode-1 boot ROM's frame checksum: 255 less the sum of the three low bytes of the byte
// total, with one end-around carry folded (a second carry is not).
uint8_t bootFrameChecksum(const bVect& bytes);

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
uint16_t Crc16Xmodem(const bVect& bytes);

// The pause before the switch to the kernel's rate.
constexpr uint32_t BeforeKernelRateMs = 50;

// The next frame is an erase or a write: the flash holds its old program until it leaves, and
// from then on may hold part of the new one. A stop that came before it ends the job here (Abort),
// the flash untouched; after it, the waits run their course (DwlJet::stopEndsWaits).
void flashTouchedNext(DwlJet& job);

// Whether every byte is the erased flash's 0xFF.
bool allErased(const uint8_t* data, size_t length);

}  // namespace Varnu::CTRLJET

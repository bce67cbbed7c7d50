#pragma once
// The checksums a controller's boot ROMs, RAM kernels and firmware check on what arrives and put
// on what they send. Written from the frame descriptions, independently of the host's code.
#include <cstddef>
#include <cstdint>

#include "framework/bVect.h"

namespace ctrlsim {

// Mode-0 boot ROM load frame: the low 8 bits of the sum of every byte before the checksum.
uint8_t sum8(const uint8_t* data, size_t length);

// Mode-1 boot ROM frames: 255 minus the three low bytes of the byte sum, folded once.
uint8_t bootFrameChecksum(const uint8_t* data, size_t length);

// Mode-0 kernel commands end with three bytes derived from the CRC-16/MODBUS of the command.
bVect kernelTrailer(const uint8_t* data, size_t length);

// Mode-0 kernel replies: rotate left by 5 within 16 bits, then XOR the next byte.
uint16_t rotl5Checksum(const uint8_t* data, size_t length);

// Mode-1 kernel blocks: CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection).
uint16_t crc16Xmodem(const uint8_t* data, size_t length);

}  // namespace ctrlsim

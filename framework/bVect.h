#pragma once
#include <cstdint>
#include <vector>

using bVect = std::vector<unsigned char>;

bVect& operator<<(bVect& bytes, const bVect& more);
bVect& operator<<(bVect& bytes, const unsigned char& byte);

// Start is the raw register (callers pass 0xFFFFFFFF); the result is the complemented register:
// the IEEE 802.3 CRC-32.
uint32_t crc32(const unsigned char* data, uint32_t length, uint32_t start);

// CRC-16/MODBUS with the byte Modbus sends first in bits 8..15.
uint16_t Crc16Modbus(const bVect& bytes);

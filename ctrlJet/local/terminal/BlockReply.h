#pragma once
// The terminal answers a block of a file with one byte for each 64 bytes of it, the last unit
// maybe shorter, in order: '*' it took the unit, 'X' it refused it. TerminalReader reads them.
#include <cstddef>
#include <cstdint>

namespace Varnu::CTRLJET {

constexpr size_t BlockUnit = 64;
constexpr uint8_t UnitTaken = '*';
constexpr uint8_t UnitRefused = 'X';

// The number of bytes the reply to a block of this length holds.
constexpr int16_t replyUnits(size_t blockLength) { return static_cast<int16_t>((blockLength + BlockUnit - 1) / BlockUnit); }

}  // namespace Varnu::CTRLJET

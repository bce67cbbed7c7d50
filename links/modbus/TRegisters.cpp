/*
 * Packs bytes into 16-bit register values: 12 34 56 in hex gives 0x1234, then 0x5600.
 */
#include "links/modbus/TRegisters.h"

namespace MODBUS {

void TRegisters::AddBytes(const bVect& bytes) {
  reserve(size() + (bytes.size() + 1) / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const uint16_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    Add(static_cast<uint16_t>(bytes[i] << 8 | low));
  }
}

}  // namespace MODBUS

#pragma once
// How an image is cut into the register window's blocks: n registers of two bytes each, high
// byte first; an odd last byte is padded with 0xFF and the rest of the last block with 0xFFFF.
#include <cstdint>

#include "framework/bVect.h"
#include "links/modbus/TRegisters.h"

namespace Varnu::CTRLJET {

uint32_t blockCount(std::size_t imageSize, uint32_t registersPerBlock);
// Refills the block's registers (as many as it holds) with block `index` of the image.
void fillBlock(const bVect& image, uint32_t index, MODBUS::TRegisters& block);

}  // namespace Varnu::CTRLJET

/*
 * Computes how many register blocks an image needs and refills a block from its index alone, with
 * no position kept between calls.
 */
#include "ctrlJet/remote/RemoteBlocks.h"

namespace Varnu::CTRLJET {

uint32_t blockCount(std::size_t imageSize, uint32_t registersPerBlock) {
  const std::size_t blockBytes = 2u * std::size_t{registersPerBlock};
  // Rounds up: at 64 registers (128 bytes) 129 bytes give 2 blocks, and an empty image gives 0.
  return static_cast<uint32_t>((imageSize + blockBytes - 1) / blockBytes);
}

void fillBlock(const bVect& image, uint32_t index, MODBUS::TRegisters& block) {
  const std::size_t first = 2u * block.size() * index;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::size_t at = first + 2 * i;
    const uint16_t high = at < image.size() ? image[at] : 0xFF;
    const uint16_t low = at + 1 < image.size() ? image[at + 1] : 0xFF;
    block[i] = static_cast<uint16_t>(high << 8 | low);
  }
}

}  // namespace Varnu::CTRLJET

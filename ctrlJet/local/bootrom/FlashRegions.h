#pragma once
// The mode-1 flash regions of the job parameters: MinFLASH/MaxFLASH, then MinFLASH1/MaxFLASH1,
// MinFLASH2/MaxFLASH2, ...
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

// "MinFLASH" for region 0, "MinFLASH2" for region 2.
Str regionKey(const char16_t* word, int32_t region);
// Both bounds of the region read as non-zero integers.
bool regionPresent(DwlJet& job, int32_t region);
// A bound by the strict conversion.
uint32_t regionBound(DwlJet& job, const char16_t* word, int32_t region);
// The bytes the write can lay into the regions: region 0, then each further one while present.
size_t regionsCapacity(DwlJet& job);

// One block of the program image at its place in the regions: the image's bytes from offset, at
// most a block of them (the last one fewer).
struct ImageBlock {
  uint32_t address = 0;
  size_t offset = 0;
  size_t length = 0;
  int32_t region = 0;
};
// The image in blocks, laid through the regions in order; raises the oversize refusal where the
// regions end before it.
std::vector<ImageBlock> imageBlocks(DwlJet& job);
// Whether the download writes the block: erased-looking blocks go only with FullDownload.
bool blockWritten(DwlJet& job, const ImageBlock& block);

constexpr uint16_t Mode1BlockSize = 512;
constexpr const char16_t* MinFlash = u"MinFLASH";
constexpr const char16_t* MaxFlash = u"MaxFLASH";

}  // namespace Varnu::CTRLJET

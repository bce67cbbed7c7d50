#pragma once
// The mode-1 flash regions of the job parameters: MinFLASH/MaxFLASH, then MinFLASH1/MaxFLASH1,
// MinFLASH2/MaxFLASH2, ...
#include <cstddef>
#include <cstdint>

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

constexpr const char16_t* MinFlash = u"MinFLASH";
constexpr const char16_t* MaxFlash = u"MaxFLASH";

}  // namespace Varnu::CTRLJET

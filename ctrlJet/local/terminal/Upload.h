#pragma once
// Operation 1: the program and the Orma pages read back out of the controller into files.
#include <optional>

#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

// The upload step of the thread body: by the upload selection, the program into prgPath and the
// pages beside it with ".tvxe". Download modes without a read protocol are refused before any
// file is touched.
void runUpload(DwlJet& job);

// One image through the firmware terminal (download mode 2).
bVect readFlashMode2(DwlJet& job, bool pages);

// The size the terminal's size line gives: its digits in order, every other character skipped;
// nothing when it holds no digit, only zeros, or a number beyond 2147483647.
std::optional<int32_t> uploadSizeOf(const Str& sizeLine);

}  // namespace Varnu::CTRLJET

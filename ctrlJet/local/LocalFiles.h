#pragma once
// Files of the PC that the upload writes: the program and the pages read back.
#include "framework/Str.h"
#include "framework/bVect.h"

namespace Varnu::CTRLJET {

// Writes the bytes beside path and renames them over it, so a failed upload never truncates the
// user's file; raises DeviceError when the file cannot be written.
void writeUploadFile(const Str& path, const bVect& bytes);

// The path with its extension replaced by ".tvxe" (appended when the file name has none).
Str pagesPathOf(const Str& programPath);

}  // namespace Varnu::CTRLJET

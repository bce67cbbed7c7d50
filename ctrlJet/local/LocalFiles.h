#pragma once
// Files of the PC that the web-area and upload operations read and write.
#include <optional>
#include <vector>

#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

// Replaces job.programImage by the whole file; false, the image left as it was, when the file
// cannot be opened or delivers fewer bytes than its size, so no other file's bytes are ever sent
// under this file's name.
bool readLocalFile(DwlJet& job, const Str& path);

// The ordinary files of a folder in the order the folder lists them: no sub-folder, no hidden
// (dot) file. Nothing when the folder cannot be read.
std::optional<std::vector<Str>> listWebSiteFiles(const Str& folder);

// Writes the bytes beside path and renames them over it, so a failed upload never truncates the
// user's file; raises DeviceError when the file cannot be written.
void writeUploadFile(const Str& path, const bVect& bytes);

// The path with its extension replaced by ".tvxe" (appended when the file name has none).
Str pagesPathOf(const Str& programPath);

}  // namespace Varnu::CTRLJET

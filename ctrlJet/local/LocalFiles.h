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

// Why an entry of a web-site folder is not sent: the controller's web area holds files only, in
// no folders; hidden (dot) files are the PC's own; "load_file.html" is the controller's own unless
// the job sends it.
enum class LeftOutReason { SubFolder, HiddenFile, LoadFilePage };

struct LeftOutEntry {
  Str name;
  LeftOutReason reason;
  bool operator==(const LeftOutEntry&) const = default;
};

// A web-site folder as a site download takes it, both lists in the order the folder lists them.
struct WebSiteListing {
  std::vector<Str> sent;
  std::vector<LeftOutEntry> leftOut;
};

// The entries of the folder (its sub-folders not entered); "load_file.html", in any letter case,
// is sent only when sendsLoadFilePage. Nothing when the folder cannot be read.
std::optional<WebSiteListing> listWebSite(const Str& folder, bool sendsLoadFilePage);

// Writes the bytes beside path and renames them over it, so a failed upload never truncates the
// user's file; raises DeviceError when the file cannot be written.
void writeUploadFile(const Str& path, const bVect& bytes);

// The path with its extension replaced by ".tvxe" (appended when the file name has none).
Str pagesPathOf(const Str& programPath);

}  // namespace Varnu::CTRLJET

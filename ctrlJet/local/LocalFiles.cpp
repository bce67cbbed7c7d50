#include "ctrlJet/local/LocalFiles.h"

#include <fstream>
#include <iterator>

#include "framework/Constants.h"
#include "framework/Excpt.h"
#include "framework/MessageTexts.h"
#include "platform/AtomicFile.h"
#include "platform/DirWalk.h"
#include "platform/Paths.h"

namespace Varnu::CTRLJET {
namespace {

bool isSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

std::optional<LeftOutReason> leftOutReason(const platform::DirEntry& entry, const Str& name, bool sendsLoadFilePage) {
  if (entry.isDirectory) return LeftOutReason::SubFolder;
  if (entry.name.front() == '.') return LeftOutReason::HiddenFile;
  if (!sendsLoadFilePage && std::u16string_view(name.toLower()) == LOAD_FILE_PAGE.view()) return LeftOutReason::LoadFilePage;
  return std::nullopt;
}

}  // namespace

bool readLocalFile(DwlJet& job, const Str& path) {
  std::ifstream file(platform::toNativePath(path), std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  if (size < 0) return false;
  file.seekg(0);
  bVect bytes(static_cast<size_t>(size));
  file.read(reinterpret_cast<char*>(bytes.data()), size);
  if (file.gcount() != size) return false;
  job.programImage = std::move(bytes);
  return true;
}

std::optional<WebSiteListing> listWebSite(const Str& folder, bool sendsLoadFilePage) {
  const std::optional<std::vector<platform::DirEntry>> entries = platform::readDirectory(platform::toNativePath(folder));
  if (!entries) return std::nullopt;
  WebSiteListing listing;
  for (const platform::DirEntry& entry : *entries) {
    if (entry.name.empty() || entry.name == "." || entry.name == "..") continue;
    Str name;
    name.fromUtf8(entry.name.data(), static_cast<int>(entry.name.size()));
    const std::optional<LeftOutReason> reason = leftOutReason(entry, name, sendsLoadFilePage);
    if (reason) listing.leftOut.push_back({std::move(name), *reason});
    else listing.sent.push_back(std::move(name));
  }
  return listing;
}

void writeUploadFile(const Str& path, const bVect& bytes) {
  if (!platform::writeFileAtomically(platform::toNativePath(path), bytes))
    throw DeviceError("DwlJet", "DwlJet::Execute", __LINE__, STR_MSG_UPLOADING_ERROR + ": " + path);
}

Str pagesPathOf(const Str& programPath) {
  size_t nameStart = programPath.size();
  while (nameStart > 0 && !isSeparator(programPath[nameStart - 1])) --nameStart;
  const size_t dot = programPath.rfind(u'.');
  Str path = dot != Str::npos && dot >= nameStart ? Str(programPath.substr(0, dot)) : programPath;
  return path + ".tvxe";
}

}  // namespace Varnu::CTRLJET

#include "app/WebSiteChecks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/FileChecks.h"
#include "app/StartOutcome.h"
#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/terminal/WebArea.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "platform/DirWalk.h"
#include "platform/Paths.h"
#include "platform/ShownName.h"
#include "platform/Utf8.h"

using Varnu::Str;
using Varnu::CTRLJET::LocalText;
using Varnu::CTRLJET::WebFiles;
using Varnu::CTRLJET::WebNameFault;
using Varnu::CTRLJET::localText;

namespace {

// A file of the site as the job would send it: where it is read, and how a refusal shows it (a
// folder's entry by its name as it is, a backslash included).
struct SiteFile {
  Str path;
  Str shown;
};

[[noreturn]] void refuseFile(const SiteFile& file, const Str& reason) {
  refuse(shownFileRefusalText(localText(LocalText::STR_MSG_CANNOT_SEND_WEB_FILE), file.shown, reason), true);
}

// The web area holds files only: a user who kept pages in a sub-folder learns why the controller
// lacks them, wherever the run is watched.
void tellLeftOut(const Str& name, LocalText reason) {
  const Str line = Str(u"\"") + Str(platform::shownName(name)) + "\" " + localText(reason);
  Varnu::logMessage("wndKestra", "TfrmKestra::startDwlOp", __LINE__, line);
  std::fprintf(stderr, "kestra: %s\n", line.toUtf8().c_str());
  std::fflush(stderr);
}

void checkName(const SiteFile& file, const Str& name) {
  const std::optional<WebNameFault> fault = Varnu::CTRLJET::webNameFault(name);
  if (!fault) return;
  refuseFile(file, localText(*fault == WebNameFault::tooLong ? LocalText::STR_MSG_WEB_NAME_TOO_LONG
                                                               : LocalText::STR_MSG_WEB_NAME_NOT_STORABLE));
}

// The files read so far, and the bytes the site would send: past the limit, the files left are
// counted by their sizes and not read, so the refusal can say how large the site is.
struct SiteReading {
  WebFiles files;
  std::uint64_t limit = 0;
  std::uint64_t bytes = 0;

  std::uint64_t room() const { return bytes < limit ? limit - bytes : 0; }
};

// The file's bytes, read up to the room the site leaves; its size alone once there is none.
void addFile(SiteReading& site, const SiteFile& sent, const Str& name, const FileReader& read) {
  checkName(sent, name);
  platform::RegularFile file = read(sent.path, site.room());
  if (file.fault == platform::RegularFile::Fault::tooLarge) {
    site.bytes += file.size;
    return;
  }
  if (file.fault != platform::RegularFile::Fault::none) refuseFile(sent, readFaultText(file));
  site.bytes += file.bytes.size();
  site.files.push_back({name, std::move(file.bytes)});
}

// A catalogue that gives the site less than no room gives it none: its refusal then names the
// folder or the file and the site's size, as any site too large does.
SiteReading siteOf(std::int32_t limit) { return {{}, static_cast<std::uint64_t>(std::max(limit, 0)), 0}; }

bool tooLarge(const SiteReading& site) { return site.bytes > site.limit; }

std::vector<platform::DirEntry> folderEntries(const Str& folder) {
  int error = 0;
  std::optional<std::vector<platform::DirEntry>> entries =
      platform::readDirectory(platform::toNativePath(folder), &error);
  if (entries) return std::move(*entries);
  refuse(fileRefusalText(localText(LocalText::STR_MSG_CANNOT_READ_WEB_FOLDER), folder, Str(std::strerror(error))),
         true);
}

}  // namespace

WebFiles readWebSiteFolder(const Str& folder, std::int32_t limit, const FileReader& read) {
  SiteReading site = siteOf(limit);
  for (const platform::DirEntry& entry : folderEntries(folder)) {
    if (entry.name == "." || entry.name == "..") continue;
    const Str name(platform::bytesToUtf16(entry.name));
    if (entry.isDirectory) tellLeftOut(name, LocalText::STR_MSG_WEB_ENTRY_IS_SUB_FOLDER);
    else if (entry.name.front() == '.') tellLeftOut(name, LocalText::STR_MSG_WEB_ENTRY_IS_HIDDEN_FILE);
    else addFile(site, {folder + "/" + name, Str(platform::shownPath(folder + "/")) + Str(platform::shownName(name))},
                 name, read);
  }
  if (tooLarge(site)) refuse(fileRefusalText(STR_MSG_FOLDER_TOOBIG, folder, oversizeText(site.bytes, site.limit)), true);
  if (site.files.empty()) refuse(localText(LocalText::STR_MSG_WEB_SITE_HAS_NO_FILE_TO_SEND), true);
  return std::move(site.files);
}

WebFiles readWebSiteFile(const Str& path, std::int32_t limit, const FileReader& read) {
  SiteReading site = siteOf(limit);
  const SiteFile file{path, Str(platform::shownPath(path))};
  addFile(site, file, fileNameOf(path), read);
  if (tooLarge(site)) refuseFile(file, oversizeText(site.bytes, site.limit));
  return std::move(site.files);
}

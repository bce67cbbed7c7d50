#include "app/WebSiteChecks.h"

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

// The file goes under the name when the site's bytes still fit the room left.
void addFile(WebFiles& site, const SiteFile& sent, const Str& name, std::uint64_t& room, const FileReader& read) {
  checkName(sent, name);
  platform::RegularFile file = read(sent.path, room);
  if (file.fault == platform::RegularFile::Fault::tooLarge) refuse(STR_MSG_FOLDER_TOOBIG, true);
  if (file.fault != platform::RegularFile::Fault::none) refuseFile(sent, readFaultText(file));
  room -= file.bytes.size();
  site.push_back({name, std::move(file.bytes)});
}

std::uint64_t roomOf(std::int32_t limit) {
  if (limit < 0) refuse(STR_MSG_FOLDER_TOOBIG, true);
  return static_cast<std::uint64_t>(limit);
}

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
  std::uint64_t room = roomOf(limit);
  WebFiles site;
  for (const platform::DirEntry& entry : folderEntries(folder)) {
    if (entry.name == "." || entry.name == "..") continue;
    const Str name(platform::bytesToUtf16(entry.name));
    if (entry.isDirectory) tellLeftOut(name, LocalText::STR_MSG_WEB_ENTRY_IS_SUB_FOLDER);
    else if (entry.name.front() == '.') tellLeftOut(name, LocalText::STR_MSG_WEB_ENTRY_IS_HIDDEN_FILE);
    else addFile(site, {folder + "/" + name, Str(platform::shownPath(folder + "/")) + Str(platform::shownName(name))},
                 name, room, read);
  }
  if (site.empty()) refuse(localText(LocalText::STR_MSG_WEB_SITE_HAS_NO_FILE_TO_SEND), true);
  return site;
}

WebFiles readWebSiteFile(const Str& path, std::int32_t limit, const FileReader& read) {
  std::uint64_t room = roomOf(limit);
  WebFiles site;
  addFile(site, {path, Str(platform::shownPath(path))}, fileNameOf(path), room, read);
  return site;
}

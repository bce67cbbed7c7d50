/*
 * Finds files by wildcard, reports the program's folder and product version, and turns seconds
 * counted from 2000 into day-based date and time values. Folder searches go through listFiles,
 * which splits off the name pattern, reads one directory and filters its entries;
 * findFilesRecursive calls it at each level, once for subfolders and once for files. Names cross
 * between UTF-16 and native bytes on the way. The version source is shared, replaceable state,
 * read anew at each getProductVersion call.
 */
#include "framework/SysUtils.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/Excpt.h"
#include "framework/Log.h"
#include "platform/CaseMap.h"
#include "platform/DirWalk.h"
#include "platform/ExePath.h"
#include "platform/Paths.h"
#include "platform/ShownName.h"
#include "platform/Utf8.h"

namespace Varnu {
namespace {

VersionInfo buildVersionInfo() {
#ifdef KESTRA_PRODUCT_VERSION
  return {true, platform::utf8ToUtf16(KESTRA_PRODUCT_VERSION)};
#else
  return {};
#endif
}

// Not null at any time: setVersionInfoSource puts buildVersionInfo back when given null, so the
// call in getProductVersion needs no check.
VersionInfoSource versionInfoSource = buildVersionInfo;

bool endsWithSeparator(std::u16string_view path) { return !path.empty() && (path.back() == u'\\' || path.back() == u'/'); }

// Either slash counts as a separator already present. An empty folder becomes "\".
Str withSeparator(Str folder) {
  if (!endsWithSeparator(folder)) folder.append(u"\\");
  return folder;
}

bool sameLetter(char16_t a, char16_t b) { return platform::toUpperUnit(a) == platform::toUpperUnit(b); }

// Greedy, going back only to the last '*' seen: never exponential, whatever the pattern.
bool matchesWildcard(std::u16string_view name, std::u16string_view pattern) {
  // By DOS custom "*.*" also means names without a dot, which a literal match would reject.
  if (pattern == u"*.*") pattern = u"*";
  std::size_t n = 0, p = 0, star = std::u16string_view::npos, nameAtStar = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      nameAtStar = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || sameLetter(pattern[p], name[n]))) {
      ++n;
      ++p;
    } else if (star != std::u16string_view::npos) {
      // The last '*' takes in one more unit and the rest is tried again. With "*bd" against
      // "abcbd", the b at index 1 fits, c then fails against d, and matching resumes at index 2
      // with the pattern's b.
      p = star + 1;
      n = ++nameAtStar;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up here, so anything left in the pattern besides '*' means no match.
  return p == pattern.size();
}

// A name whose text does not lead back to the same bytes (a '\' that the path conversion turns
// into a separator) would be offered and then fail to open: it is left out, and the log says
// which one.
bool convertsBack(const Str& name, const std::string& bytes) {
  if (platform::toNativePath(name) == bytes) return true;
  logMessage(__FILE_NAME__, "listFiles", __LINE__, Str(u"Name left out of a listing: ") + Str(platform::shownName(bytes)));
  return false;
}

// An entry has exactly one of the two attributes, so the caller's mask chooses between folders,
// files or both.
uint32_t attributesOf(const platform::DirEntry& entry) {
  return entry.isDirectory ? kDirectoryAttribute : kArchiveAttribute;
}

// A folder already visited (reached again through a link) is passed over as if it were not there.
void collectFromDeepestFolders(const Str& folder, const Str& pattern, std::set<platform::FolderId>& visited,
                               std::set<Str>& found) {
  std::vector<std::pair<Str, platform::FolderId>> subFolders;
  for (const Str& name : listFiles(folder, u"*.*", kDirectoryAttribute)) {
    Str path = withSeparator(folder + name);
    const std::optional<platform::FolderId> id = platform::folderId(platform::toNativePath(path));
    // A folder whose identity cannot be read is passed over too, since a loop through it could not
    // be detected.
    if (id && !visited.contains(*id)) subFolders.emplace_back(std::move(path), *id);
  }
  // Only a folder with no subfolder left to visit contributes files; those beside a subfolder
  // still to be visited are not collected.
  if (subFolders.empty()) {
    for (const Str& name : listFiles(folder, pattern, kEveryAttribute)) found.insert(folder + name);
    return;
  }
  for (const auto& [path, id] : subFolders) {
    // The identity is tested again because two links in one folder may lead to the same target, or
    // an earlier sibling's subtree may have reached it meanwhile.
    if (visited.insert(id).second) collectFromDeepestFolders(path, pattern, visited, found);
  }
}

constexpr int64_t kSecondsPerDay = 86400;
constexpr double kFirstDayOf2000 = 36526;

// Whole days and the seconds into the last of them, both counted downwards for seconds before
// 2000, so that one second before 2000 is 1999-12-31 23:59:59.
int64_t wholeDays(int32_t seconds) {
  // Division truncates towards zero: -1 gives 0 days and remainder -1, corrected to day -1, while
  // -86400 divides evenly and stays at -1.
  const int64_t days = seconds / kSecondsPerDay;
  return seconds % kSecondsPerDay < 0 ? days - 1 : days;
}

int64_t secondsIntoDay(int32_t seconds) { return seconds - wholeDays(seconds) * kSecondsPerDay; }

}  // namespace

// The result keeps its trailing '/', so a file name can be appended directly.
Str getExeDir() {
  const std::u16string path = platform::bytesToUtf16(platform::executablePath());
  const std::size_t separator = path.find_last_of(u'/');
  if (separator == std::u16string::npos) return Str();
  return Str(path.substr(0, separator + 1));
}

void setVersionInfoSource(VersionInfoSource source) { versionInfoSource = source ? source : buildVersionInfo; }

UnicodeString getProductVersion() {
  const VersionInfo info = versionInfoSource();
  if (!info.present) return UnicodeString();
  // A source that reports version information but no product version is an error, unlike one that
  // reports none, which gives an empty text.
  if (!info.productVersion) {
    throw LogExcpt("global", "getProductVersion", 368, Str("Error in reading product version."));
  }
  // The version is a zero-terminated text.
  return UnicodeString(std::u16string(info.productVersion->c_str()));
}

std::set<Str> listFiles(const Str& folder, const Str& pattern, uint32_t attributeMask) {
  // The split is made after joining, so a pattern may carry a folder of its own: "a" with
  // "sub\*.txt" searches "a\sub\" for "*.txt".
  const Str search = withSeparator(folder) + pattern;
  const std::size_t split = search.find_last_of(u"\\/") + 1;
  const std::u16string_view searchText(search);
  const std::u16string_view namePattern = searchText.substr(split);
  std::set<Str> names;
  const auto entries = platform::readDirectory(platform::toNativePath(searchText.substr(0, split)));
  // A folder that cannot be read looks the same to the caller as one without matches.
  if (!entries) return names;
  for (const platform::DirEntry& entry : *entries) {
    if ((attributesOf(entry) & attributeMask) == 0 || entry.name == "." || entry.name == "..") continue;
    Str name(platform::bytesToUtf16(entry.name));
    if (matchesWildcard(name, namePattern) && convertsBack(name, entry.name)) names.insert(std::move(name));
  }
  return names;
}

std::set<Str> findFilesRecursive(Str folder, const Str& pattern) {
  folder = withSeparator(std::move(folder));
  std::set<platform::FolderId> visited;
  // The starting folder is recorded first, so a link leading back to it is not entered.
  if (const auto id = platform::folderId(platform::toNativePath(folder))) visited.insert(*id);
  std::set<Str> found;
  collectFromDeepestFolders(folder, pattern, visited, found);
  return found;
}

double secondsToDate(int32_t seconds) { return kFirstDayOf2000 + static_cast<double>(wholeDays(seconds)); }

double secondsToTime(int32_t seconds) { return static_cast<double>(secondsIntoDay(seconds)) / kSecondsPerDay; }

// The time part counts forwards from midnight even before 2000, so the two simply add up: -1 gives
// 36525 plus 86399/86400.
double secondsToDateTime(int32_t seconds) { return secondsToTime(seconds) + secondsToDate(seconds); }

}  // namespace Varnu

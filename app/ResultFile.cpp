#include "app/ResultFile.h"

#include "app/FileChecks.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <climits>
#include <exception>

using Varnu::Str;

Str resultFileName(const Str& suffix) {
  return suffix.empty() ? Str(u"progRep.txt") : Str(u"progRep") + suffix + ".txt";
}

namespace {

bool isControl(char16_t unit) { return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F); }

bool holdsPathOrControl(const Str& suffix) {
  if (suffix.find(u"..") != Str::npos) return true;
  return std::any_of(suffix.begin(), suffix.end(),
                     [](char16_t unit) { return unit == u'/' || unit == u'\\' || isControl(unit); });
}

}  // namespace

SuffixFault resultSuffixFault(const Str& suffix) {
  if (holdsPathOrControl(suffix)) return SuffixFault::pathOrControl;
  if (platform::utf16ToBytes(resultFileName(suffix)).size() > NAME_MAX) return SuffixFault::tooLong;
  return SuffixFault::none;
}

void writeResultFile(const Str& exeDir, const Str& suffix, const Str& word, const Str& message) {
  writeWholeFile(exeDir + resultFileName(suffix), (word + "\r\n" + message + "\r\n").toUtf8(), "writeResultFile");
}

bool fileResult(const Str& exeDir, const Str& suffix, const Str& word, const Str& message) {
  try {
    writeResultFile(exeDir, suffix, word, message);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

/*
 * Works out the names and the bytes of result files from the command line and the run's outcome.
 * prodResultSuffix takes the suffix after "-prod" and has resultSuffixFault judge it;
 * staleResultFileNames builds on that answer and lists the plain progRep.txt first.
 */
#include "app/ResultFileForm.h"

#include <algorithm>
#include <climits>

#include "platform/Utf8.h"

namespace {

bool isControl(char16_t unit) { return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F); }

bool holdsPathOrControl(std::u16string_view suffix) {
  if (suffix.find(u"..") != std::u16string_view::npos) return true;
  return std::any_of(suffix.begin(), suffix.end(),
                     [](char16_t unit) { return unit == u'/' || unit == u'\\' || isControl(unit); });
}

}  // namespace

std::u16string resultFileName(std::u16string_view suffix) {
  return suffix.empty() ? std::u16string(u"progRep.txt") : u"progRep" + std::u16string(suffix) + u".txt";
}

SuffixFault resultSuffixFault(std::u16string_view suffix) {
  if (holdsPathOrControl(suffix)) return SuffixFault::pathOrControl;
  // The whole name is measured in bytes, as NAME_MAX counts them: n ASCII letters give n + 11, so
  // a limit of 255 allows 244.
  if (platform::utf16ToBytes(resultFileName(suffix)).size() > NAME_MAX) return SuffixFault::tooLong;
  return SuffixFault::none;
}

bool startsWithSuffixSwitch(std::u16string_view argument) {
  return argument.size() >= 2 && argument[0] == u'-' && (argument[1] == u's' || argument[1] == u'S');
}

std::optional<std::u16string> prodResultSuffix(const ArgumentTexts& arguments) {
  const auto prod = std::find(arguments.begin(), arguments.end(), u"-prod");
  if (prod == arguments.end()) return std::nullopt;
  const auto next = prod + 1;
  // An empty suffix means the plain name; no value means that "-prod" is absent or its suffix was
  // rejected.
  if (next == arguments.end() || !startsWithSuffixSwitch(*next)) return std::u16string();
  const std::u16string_view suffix = next->substr(2);
  if (resultSuffixFault(suffix) != SuffixFault::none) return std::nullopt;
  return std::u16string(suffix);
}

std::vector<std::u16string> staleResultFileNames(const ArgumentTexts& arguments) {
  std::vector<std::u16string> names{resultFileName(u"")};
  const std::optional<std::u16string> suffix = prodResultSuffix(arguments);
  // A bare "-s" gives an empty suffix, which would list progRep.txt twice.
  if (suffix && !suffix->empty()) names.push_back(resultFileName(*suffix));
  return names;
}

std::string resultFileBytes(std::u16string_view word, std::u16string_view message) {
  return platform::utf16ToUtf8(std::u16string(word) + u"\r\n" + std::u16string(message) + u"\r\n");
}

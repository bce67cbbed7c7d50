/*
 * Turns the result of reading a job's file into the words of a refusal. The size fault is tested
 * first, then the other faults, then emptiness; each goes through fileRefusalText, which makes the
 * path showable, to shownFileRefusalText, which sets the quotes and the punctuation.
 */
#include "app/SentFiles.h"

#include <cstring>

#include "ctrlJet/local/LocalTexts.h"
#include "platform/Paths.h"
#include "platform/ShownName.h"

using Varnu::Str;
using Varnu::CTRLJET::LocalText;
using Varnu::CTRLJET::localText;

platform::RegularFile readSentFile(const Str& path, std::uint64_t limit) {
  return platform::readRegularFile(platform::toNativePath(path), limit);
}

Str readFaultText(const platform::RegularFile& file) {
  using Fault = platform::RegularFile::Fault;
  // A file over the limit gives an empty text, as one without a fault does: the caller must test
  // for tooLarge first, as sentFileRefusal does.
  switch (file.fault) {
    case Fault::missing: return localText(LocalText::STR_MSG_NO_SUCH_FILE);
    case Fault::dangling: return localText(LocalText::STR_MSG_LINK_LEADS_NOWHERE);
    case Fault::notRegular: return localText(LocalText::STR_MSG_NOT_A_REGULAR_FILE);
    case Fault::unreadable: return Str(std::strerror(file.error));
    case Fault::tooLarge:
    case Fault::none: break;
  }
  return {};
}

Str oversizeText(std::uint64_t size, std::uint64_t limit) {
  return localText(LocalText::STR_MSG_FILE_OVER_SIZE_LIMIT, size, limit);
}

Str sentFileRefusal(const platform::RegularFile& file, const Str& path, const Str& what, const Str& tooLargeHead,
                    std::uint64_t limit) {
  using Fault = platform::RegularFile::Fault;
  if (file.fault == Fault::tooLarge) return fileRefusalText(tooLargeHead, path, oversizeText(file.size, limit));
  if (file.fault != Fault::none) return fileRefusalText(what, path, readFaultText(file));
  // No fault is left at this point, so empty bytes mean a file of no length, not a failed read.
  if (file.bytes.empty()) return fileRefusalText(what, path, localText(LocalText::STR_MSG_FILE_IS_EMPTY));
  return {};
}

Str fileRefusalText(const Str& head, const Str& path, const Str& reason) {
  return shownFileRefusalText(head, Str(platform::shownPath(path)), reason);
}

Str shownFileRefusalText(const Str& head, const Str& shownFile, const Str& reason) {
  return head + " \"" + shownFile + "\": " + reason + "!";
}

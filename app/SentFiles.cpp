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
  switch (file.fault) {
    case Fault::missing: return localText(LocalText::STR_MSG_NO_SUCH_FILE);
    case Fault::notRegular: return localText(LocalText::STR_MSG_NOT_A_REGULAR_FILE);
    case Fault::unreadable: return Str(std::strerror(file.error));
    case Fault::tooLarge:
    case Fault::none: break;
  }
  return {};
}

Str fileRefusalText(const Str& head, const Str& path, const Str& reason) {
  return shownFileRefusalText(head, Str(platform::shownPath(path)), reason);
}

Str shownFileRefusalText(const Str& head, const Str& shownFile, const Str& reason) {
  return head + " \"" + shownFile + "\": " + reason + "!";
}

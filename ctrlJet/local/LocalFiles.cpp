/*
 * Writes uploaded bytes to a PC file, turning a failed write into a DeviceError, and derives the
 * pages file's path from the program's.
 */
#include "ctrlJet/local/LocalFiles.h"

#include "framework/Excpt.h"
#include "framework/MessageTexts.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace Varnu::CTRLJET {
namespace {

bool isSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

}  // namespace

void writeUploadFile(const Str& path, const bVect& bytes) {
  if (!platform::writeFileAtomically(platform::toNativePath(path), bytes))
    throw DeviceError("DwlJet", "DwlJet::Execute", __LINE__, STR_MSG_UPLOADING_ERROR + ": " + path);
}

Str pagesPathOf(const Str& programPath) {
  size_t nameStart = programPath.size();
  while (nameStart > 0 && !isSeparator(programPath[nameStart - 1])) --nameStart;
  // A dot before nameStart belongs to a folder: in "a.b/prog" the dot is at 1 and the name starts
  // at 4, giving "a.b/prog.tvxe".
  const size_t dot = programPath.rfind(u'.');
  Str path = dot != Str::npos && dot >= nameStart ? Str(programPath.substr(0, dot)) : programPath;
  return path + ".tvxe";
}

}  // namespace Varnu::CTRLJET

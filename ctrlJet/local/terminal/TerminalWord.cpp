#include "ctrlJet/local/terminal/TerminalWord.h"

#include "ctrlJet/local/terminal/BlockReply.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "framework/Log.h"

namespace Varnu::CTRLJET {

int openFileIn(const Str& said, const std::vector<FileOpener>& openers) {
  const Str text = said.toLower();
  int open = -1;
  size_t openedAt = 0;
  for (size_t i = 0; i < openers.size(); ++i) {
    const Str opener = openers[i].text.toLower();
    const size_t at = text.rfind(opener);
    if (at != Str::npos && (open < 0 || at > openedAt)) {
      open = static_cast<int>(i);
      openedAt = at;
    }
  }
  if (open < 0) return -1;
  // After the opener: the file's closing line, or its status line where the closing line was lost.
  const Str after = text.substr(openedAt + openers[static_cast<size_t>(open)].text.size());
  return fileEndIn(after).closed || loneStatusLetter(after) != 0 ? -1 : open;
}

bool lineLetsSpeak(DwlJet& job, const std::vector<FileOpener>& openers, const Str& heardBefore) {
  const int open = openFileIn(heardBefore + besideAcknowledgements(pendingBytes(job)), openers);
  if (open < 0) return true;
  const FileOpener& opener = openers[static_cast<size_t>(open)];
  logMessage(__FILE_NAME__, "DwlJet::lineLetsSpeak", __LINE__,
             Str(u"The terminal opened a file late (\"") + opener.text.trimRight() + "\"): nothing more goes to it");
  job.holdIncomplete(opener.heldIncomplete);
  return false;
}

}  // namespace Varnu::CTRLJET

#include "ctrlJet/local/terminal/TerminalWord.h"

#include "ctrlJet/local/terminal/BlockReply.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "framework/Log.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

// Every text of the terminal ends its line: with a line feed, or with its prompt's '>'. Its
// acknowledgement bytes are no text: a reply ends with its last one.
bool endsALine(char16_t last) { return last == u'\n' || last == u'>' || isAcknowledgement(last); }


// How long a text cut inside a line waits for the line's end. It assumes a line's bytes come
// within this of each other, far above what a busy machine holds them apart; it is also the bound
// for a terminal that stopped mid-line. A tail later still can only fail an attempt: a status
// letter alone never ends a file "done", only the closing line and "P" after the whole file do.
constexpr uint64_t LineEndWaitMs = 500;

// What waits on the line after what was heard before, read to the end of its line. A busy line
// may hand the job a banner without its last letter and prompt ("...termina" | "l\r\n>"): that tail,
// left for the job's next wait, would be the first thing it hears there, and a letter alone on a
// line before the prompt is a status line.
Str wordToLineEnd(DwlJet& job, const Str& heardBefore) {
  Str word = heardBefore + typedText(pendingBytes(job));
  platform::Clock& clock = platform::clock();
  const uint64_t endMs = clock.monotonicMs() + LineEndWaitMs;
  const auto lineEnded = [&job] { return !job.rxBuffer.empty() && endsALine(job.rxBuffer.back()); };
  for (uint64_t now = clock.monotonicMs(); !word.empty() && !endsALine(word.back()) && now < endMs;
       now = clock.monotonicMs()) {
    job.pollWindow(static_cast<uint32_t>(endMs - now), lineEnded);
    word << typedText(pendingBytes(job));
  }
  return word;
}

// The last place where the text stands as a line of its own start: a controller's own line that
// ends with it ("Starting user program") is no echo of the job's command.
size_t lastLineWith(const Str& text, const Str& line) {
  for (size_t at = text.rfind(line); at != Str::npos; at = at == 0 ? Str::npos : text.rfind(line, at - 1))
    if (at == 0 || text[at - 1] == u'\n' || text[at - 1] == u'>') return at;
  return Str::npos;
}

}  // namespace

int openFileIn(const Str& said, const std::vector<FileOpener>& openers) {
  const Str text = said.toLower();
  int open = -1;
  size_t openedAt = 0;
  for (size_t i = 0; i < openers.size(); ++i) {
    const Str opener = openers[i].text.toLower();
    const size_t at = lastLineWith(text, opener);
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
  const int open = openFileIn(wordToLineEnd(job, heardBefore), openers);
  if (open < 0) return true;
  const FileOpener& opener = openers[static_cast<size_t>(open)];
  logMessage(__FILE_NAME__, "DwlJet::lineLetsSpeak", __LINE__,
             Str(u"The terminal opened a file late (\"") + opener.text.trimRight() + "\"): nothing more goes to it");
  job.holdIncomplete(opener.heldIncomplete);
  return false;
}

}  // namespace Varnu::CTRLJET

#include "ctrlJet/local/terminal/TerminalWord.h"

#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "framework/Log.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

// How long a text cut inside a line waits for the line's end. It assumes a line's bytes come
// within this of each other, far above what a busy machine holds them apart; it is also the bound
// for a terminal that stopped mid-line. A tail later still can only fail an attempt: a status
// letter alone never ends a file "done", only the closing line and "P" after the whole file do.
constexpr uint64_t LineEndWaitMs = 500;

std::vector<TerminalReader> readersOf(const std::vector<FileOpener>& openers) {
  std::vector<TerminalReader> readers;
  for (const FileOpener& opener : openers) readers.emplace_back(opener.request);
  if (readers.empty()) readers.emplace_back();
  return readers;
}

void feed(std::vector<TerminalReader>& readers, const bVect& bytes) {
  for (TerminalReader& reader : readers) reader.take(bytes);
}

// Every reader reads the same bytes; the line's word has ended where one of them is at a word's
// end (acknowledgement bytes end a word only where a file is open).
bool atWordEnd(const std::vector<TerminalReader>& readers) {
  for (const TerminalReader& reader : readers)
    if (reader.atWordEnd()) return true;
  return false;
}

// What waits on the line after what was heard before, read to the end of its word. A busy line
// may hand the job a banner without its last letter and prompt ("...termina" | "l\r\n>"): that
// tail, left for the job's next wait, would be the first thing it hears there.
bVect wordToLineEnd(DwlJet& job, std::vector<TerminalReader>& readers, const Str& heardBefore) {
  bVect typed;
  for (char16_t unit : heardBefore) typed.push_back(static_cast<uint8_t>(unit));
  typed << pendingBytes(job);
  feed(readers, typed);
  platform::Clock& clock = platform::clock();
  const uint64_t endMs = clock.monotonicMs() + LineEndWaitMs;
  for (uint64_t now = clock.monotonicMs(); !typed.empty() && !atWordEnd(readers) && now < endMs;
       now = clock.monotonicMs()) {
    job.pollWindow(static_cast<uint32_t>(endMs - now), [&job] { return !job.rxBuffer.empty(); });
    const bVect more = pendingBytes(job);
    feed(readers, more);
    typed << more;
  }
  return typed;
}

int openIn(const std::vector<TerminalReader>& readers) {
  for (size_t i = 0; i < readers.size(); ++i)
    if (readers[i].fileOpen() && !readers[i].fileEnded()) return static_cast<int>(i);
  return -1;
}

// False, with the opener's sentence held, when a reader found its file open.
bool letsSpeak(DwlJet& job, const std::vector<FileOpener>& openers, const std::vector<TerminalReader>& readers) {
  const int open = openers.empty() ? -1 : openIn(readers);
  if (open < 0) return true;
  const FileOpener& opener = openers[static_cast<size_t>(open)];
  logMessage(__FILE_NAME__, "DwlJet::lineLetsSpeak", __LINE__,
             Str(u"The terminal opened a file late (\"") + opener.request.command + "\"): nothing more goes to it");
  job.holdIncomplete(opener.heldIncomplete);
  return false;
}

}  // namespace

int openFileIn(const bVect& typed, const std::vector<FileOpener>& openers) {
  std::vector<TerminalReader> readers = readersOf(openers);
  feed(readers, typed);
  return openers.empty() ? -1 : openIn(readers);
}

bool lineLetsSpeak(DwlJet& job, const std::vector<FileOpener>& openers, const Str& heardBefore) {
  std::vector<TerminalReader> readers = readersOf(openers);
  wordToLineEnd(job, readers, heardBefore);
  return letsSpeak(job, openers, readers);
}

bool lineLetsSpeak(DwlJet& job, const FileOpener& opener, const TerminalReader& heard) {
  std::vector<TerminalReader> readers{heard};
  wordToLineEnd(job, readers, Str());
  return letsSpeak(job, {opener}, readers);
}

}  // namespace Varnu::CTRLJET

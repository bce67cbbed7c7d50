#include "ctrlJet/local/terminal/TerminalEnds.h"

#include "ctrlJet/local/terminal/BlockReply.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {

Str typedText(const bVect& bytes) {
  Str text;
  for (uint8_t byte : bytes) text << static_cast<char>(byte);
  return text;
}

FileEnd fileEndIn(const Str& said) {
  const size_t at = said.toLower().find(ClosingLine);
  if (at == Str::npos) return {};
  return {true, Str(said.substr(at + ClosingLine.size()))};
}

StatusLine statusLineIn(const Str& afterClosing) {
  constexpr size_t StatusLength = 3;
  StatusLine line;
  Str text;
  for (char16_t unit : afterClosing) {
    if (isAcknowledgement(unit)) ++line.strayAcknowledgements;
    else text.push_back(unit);
  }
  const Str lower = text.toLower();
  size_t at = 0;
  while (lower.compare(at, ClosingLine.size(), ClosingLine) == 0) at += ClosingLine.size();
  const Str left = lower.substr(at);
  const bool copyComing = ClosingLine.compare(0, left.size(), left) == 0;
  if (!copyComing && left.size() >= StatusLength) line.status = text.substr(at, StatusLength);
  return line;
}

namespace {

// Where the letter of a status line alone stands, or npos.
size_t loneStatusAt(const Str& said) {
  for (size_t at = said.find(TerminalPrompt); at != Str::npos; at = said.find(TerminalPrompt, at + 1)) {
    const bool lineStart = at == 1 || (at >= 2 && (said[at - 2] == u'\n' || said[at - 2] == u'>'));
    const char16_t letter = at >= 1 ? said[at - 1] : 0;
    if (lineStart && letter >= u'a' && letter <= u'z') return at - 1;
  }
  return Str::npos;
}

}  // namespace

char16_t loneStatusLetter(const Str& said) {
  const size_t at = loneStatusAt(said);
  return at == Str::npos ? 0 : static_cast<char16_t>(said[at] - u'a' + u'A');
}

FileEndAt firstFileEnd(const Str& said) {
  const size_t closing = said.find(ClosingLine);
  const size_t status = loneStatusAt(said);
  if (closing == Str::npos && status == Str::npos) return {};
  if (status == Str::npos || (closing != Str::npos && closing < status)) return {closing, closing + ClosingLine.size()};
  return {status, status + 1 + TerminalPrompt.size()};
}

namespace {

// A look of a millisecond lets through what the port's reader has not handed on yet.
constexpr uint32_t PendingLookMs = 1;

}  // namespace

bVect pendingBytes(DwlJet& job) {
  job.pollWindow(PendingLookMs, nullptr);
  bVect bytes;
  bytes.swap(job.rxBuffer);
  return bytes;
}

std::vector<Str> fileEndTexts(bool brokenOff) {
  if (brokenOff) return {ClosingLine, TerminalBanner};
  return {ClosingLine};
}

void breakOffFile(DwlJet& job) {
  if (!job.breakAfterPurge())
    logMessage(__FILE_NAME__, "DwlJet::breakOffFile", __LINE__, u"The port refused the break: the file was not broken off");
}

void addHeldIncomplete(DwlStatus& s, const DwlJet& job) {
  if (!job.heldIncomplete().empty()) s.dwlResultText << "\n" << job.heldIncomplete();
}

int32_t retryCount(DwlJet& job) { return job.status().snapshot().dwlRetryCount; }

void transferFailureTexts(DwlStatus& s, const JobRun& run, const Str& tail) {
  s.dwlProgress = 0;
  s.dwlPhaseText = STR_MSG_FINISHED + ": " + STR_MSG_FILE_TRANSFER_ERROR + tail;
  s.dwlResultText = STR_MSG_FILE_TRANSFER_ERROR + tail;
  if (!run.savedPhaseText.empty()) s.dwlPhaseText = run.savedPhaseText;
  if (!run.savedResultText.empty()) s.dwlResultText = run.savedResultText;
}

void publishFailedAttempt(DwlJet& job, const Str& phase, const Str& result, bool final, Str& phaseText,
                          Str& resultText) {
  constexpr int32_t NoMoreAttempts = MaxAttempt + 1;
  job.status().update([&](DwlStatus& s) {
    s.dwlPhaseText = phase;
    s.dwlResultText = result;
    s.dwlRetryCount = final ? NoMoreAttempts : s.dwlRetryCount + 1;
  });
  phaseText = phase;
  resultText = result;
}

}  // namespace Varnu::CTRLJET

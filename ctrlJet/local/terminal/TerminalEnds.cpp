/*
 * Reads the terminal against the monotonic clock and writes failed attempts and transfers into the
 * job's status. Input goes through pendingBytes, which empties the job's buffer, so its caller
 * must pass the bytes on or they are lost. Texts saved in the run take precedence when the whole
 * transfer fails.
 */
#include "ctrlJet/local/terminal/TerminalEnds.h"

#include "ctrlJet/local/terminal/TerminalReader.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {

bool readUntil(DwlJet& job, TerminalReader& reader, uint64_t untilMs, const std::function<bool()>& heard) {
  // Without a heard test this stays false, so the read lasts until untilMs and returns false.
  const auto done = [&heard] { return heard && heard(); };
  platform::Clock& clock = platform::clock();
  reader.take(pendingBytes(job));
  // The test now < untilMs also keeps the unsigned difference below from wrapping.
  for (uint64_t now = clock.monotonicMs(); !done() && now < untilMs; now = clock.monotonicMs()) {
    job.pollWindow(static_cast<uint32_t>(untilMs - now), [&job] { return !job.rxBuffer.empty(); });
    reader.take(pendingBytes(job));
  }
  return done();
}

void awaitOwnEnd(DwlJet& job, TerminalReader& reader, uint64_t lastAnsweredMs) {
  // An answer at 10000 ms is followed by reading until 11500.
  readUntil(job, reader, lastAnsweredMs + TerminalEndsFileAfterMs + OwnEndMarginMs);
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

void breakOffFile(DwlJet& job) {
  if (!job.breakAfterPurge())
    logMessage(__FILE_NAME__, "DwlJet::breakOffFile", __LINE__, u"The port refused the break: the file was not broken off");
}

void addHeldIncomplete(DwlStatus& s, const DwlJet& job) {
  // Appends to the result, so it must come after transferFailureTexts, which assigns that text
  // anew.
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
  // With MaxAttempt 3 a final failure sets the counter to 4, whatever attempt was under way.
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

#pragma once
// What the terminal modes share: their line rate, their attempts, and what they publish when an
// attempt or a whole transfer failed without raising.
#include <vector>

#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

constexpr int32_t TerminalRate = 921600;
constexpr int32_t MaxAttempt = 3;

// The terminal's answer to a line it does not know, an empty one among them: the wakes' word.
inline const Str TerminalUnknownCommand = u"Unknown command";

// The terminal ends a file at its silence after the last block; a guess from the simulated
// terminal, which waits a second: the real one is not documented to wait longer. The job reads on
// this long, and a margin for a busy line, after the terminal answered the last block, so that the
// file's own end comes before the job believes one.
constexpr uint64_t TerminalEndsFileAfterMs = 1000;
constexpr uint64_t OwnEndMarginMs = 500;

class TerminalReader;
// Feeds the reader what the terminal types until heard() holds or the clock passes untilMs; false
// when it never held.
bool readUntil(DwlJet& job, TerminalReader& reader, uint64_t untilMs, const std::function<bool()>& heard = nullptr);

// A file's end typed again may reach the job after its next command's echo, and an end it took for
// this file's may be such a copy: the terminal ends a file only at its silence after the last block,
// so the job reads on until that silence has passed. Another end there puts the file in doubt.
void awaitOwnEnd(DwlJet& job, TerminalReader& reader, uint64_t lastAnsweredMs);

// What came while the job was away from the line (a pause, a held-up thread), taken whole: within
// a file the terminal's closing line or status line there tells that it ended the file.
bVect pendingBytes(DwlJet& job);

// A file given up while the terminal may still be receiving it: what is still queued for it is
// dropped and a break follows. A terminal may drop the file on the break or take the break as a
// byte of it, so the caller still waits for the closing line or the banner before its next
// command. A break the port refused is logged; the file may be open all the same.
void breakOffFile(DwlJet& job);

// Within a terminal transfer what came before a block goes into its reply, where the caller reads it,
// instead of being discarded.
class PendingKept {
 public:
  explicit PendingKept(DwlJet& job) : job_(job) { job_.keepPendingInput = true; }
  ~PendingKept() { job_.keepPendingInput = false; }
  PendingKept(const PendingKept&) = delete;
  PendingKept& operator=(const PendingKept&) = delete;

 private:
  DwlJet& job_;
};

// A failed job's result, with what the controller may hold cut short after it.
void addHeldIncomplete(DwlStatus& s, const DwlJet& job);

// The number of the attempt under way, past MaxAttempt once the attempts are over.
int32_t retryCount(DwlJet& job);

// The failure texts of a transfer; the texts its last attempt saved replace them where it left any.
void transferFailureTexts(DwlStatus& s, const JobRun& run, const Str& tail);

// An attempt's failure: its phase and result published and copied for the caller, and the
// attempt counter advanced, or set past the last attempt when the failure is final.
void publishFailedAttempt(DwlJet& job, const Str& phase, const Str& result, bool final, Str& phaseText,
                          Str& resultText);

}  // namespace Varnu::CTRLJET

#pragma once
// What the terminal modes share: their line rate, their attempts, and what they publish when an
// attempt or a whole transfer failed without raising.
#include <vector>

#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

constexpr int32_t TerminalRate = 921600;
constexpr int32_t MaxAttempt = 3;

// The line the terminal ends every file with, whether the job's last block or its own silence
// ended it.
inline const Str ClosingLine = u"file transfer closed\r\n";
// What the terminal types when a break wakes it at its command line: a break that came while it
// received a file dropped the file.
inline const Str TerminalBanner = u"Kelm terminal";

// The prompt of the terminal's command line, after every answer.
inline const Str TerminalPrompt = u"\r\n>";

// A status line ("P", CR LF and the prompt) whose closing line was lost, in a text as the waits
// keep it (lower case): its letter, or 0.
char16_t loneStatusLetter(const Str& said);

// Where the first end of a file stands in a text as the waits keep it: its closing line, or a
// status line alone; and where that end's text ends. npos for none.
struct FileEndAt {
  size_t at = Str::npos;
  size_t end = Str::npos;
};
FileEndAt firstFileEnd(const Str& said);

// What the terminal said after the job named a file: whether its closing line came, and what
// followed the line (mode 2: the status letter).
struct FileEnd {
  bool closed = false;
  Str after;
};
// What the terminal typed, one character a byte, its acknowledgement bytes among them.
Str typedText(const bVect& bytes);

// In a text as the terminal typed it, in any case.
FileEnd fileEndIn(const Str& said);

// The status line in what the terminal said after a file's closing line: its letter and the two
// characters after it, empty while it has not come whole. A copy of the closing line there (a
// reply sent twice) answers nothing and is read out; so are acknowledgement bytes, answers no block
// explains, which it counts.
struct StatusLine {
  Str status;
  size_t strayAcknowledgements = 0;
};
StatusLine statusLineIn(const Str& afterClosing);
// What came while the job was away from the line (a pause, a held-up thread), taken whole: within
// a file the terminal's closing line or status line there tells that it ended the file.
bVect pendingBytes(DwlJet& job);

// What ends the wait for the terminal's end of a file: its closing line and, after a break, its
// banner too (the break dropped the file, or came after its end).
std::vector<Str> fileEndTexts(bool brokenOff);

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

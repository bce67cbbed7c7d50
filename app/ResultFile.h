#pragma once
// The result file of an unattended "-prod" run, which a production script reads after the
// program has ended: the word ("OK", "ERROR" or "NO UPDATE") and the message, each line ended by
// CR LF, in UTF-8 without a byte-order mark (the words are ASCII), beside the executable.
#include "framework/Str.h"

// "progRep.txt", or "progRep" + suffix + ".txt" for a non-empty suffix.
Varnu::Str resultFileName(const Varnu::Str& suffix);

// Why a suffix cannot name a result file beside the executable: a separator or ".." would lead
// the file elsewhere, a control character would make a name no script reads back, and the file
// system takes no name longer than 255 bytes.
enum class SuffixFault { none, pathOrControl, tooLong };
SuffixFault resultSuffixFault(const Varnu::Str& suffix);

// Writes the file whole, replacing an older one only once the new bytes are complete. Throws a
// Varnu::Excpt naming the file and the system's error when it cannot be written; the old file
// is then left as it was.
void writeResultFile(const Varnu::Str& exeDir, const Varnu::Str& suffix, const Varnu::Str& word,
                     const Varnu::Str& message);

// writeResultFile for the end of a run, false when the file could not be written (the failure
// is on stderr and in the program log): a script then has nothing else to read the outcome from.
bool fileResult(const Varnu::Str& exeDir, const Varnu::Str& suffix, const Varnu::Str& word,
                const Varnu::Str& message);

#pragma once
// The result file of an unattended "-prod" run, which a production script reads after the
// program has ended: the word ("OK", "ERROR" or "NO UPDATE") and the message, each line ended by
// CR LF, in UTF-8 without a byte-order mark (the words are ASCII), beside the executable.
#include "app/ResultFileForm.h"
#include "framework/Str.h"

// Writes the file whole, replacing an older one only once the new bytes are complete. Throws a
// Varnu::Excpt naming the file and the system's error when it cannot be written; the old file
// is then left as it was.
void writeResultFile(const Varnu::Str& exeDir, const Varnu::Str& suffix, const Varnu::Str& word,
                     const Varnu::Str& message);

// writeResultFile for the end of a run, false when the file could not be written (the failure
// is on stderr and in the program log): a script then has nothing else to read the outcome from.
bool fileResult(const Varnu::Str& exeDir, const Varnu::Str& suffix, const Varnu::Str& word,
                const Varnu::Str& message);

#pragma once
// What a run whose program could not be started leaves beside it for a script: what the program
// leaves at its start (no progRep.txt, no progRep<suffix>.txt of a "-prod" run), and for a "-prod"
// run "ERROR" and why in its result file, so that no earlier run's result stands as this run's.
// The message is English: the interface language needs the program's own libraries.
#include <span>
#include <string>

// exeDir ends with '/'; arguments are those after the program's own name. A file that cannot be
// deleted or written is told on stderr.
void fileStartFailure(const std::string& exeDir, std::span<char* const> arguments, const std::u16string& message);

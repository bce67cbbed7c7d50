#pragma once
// What the launcher leaves beside it for a script, so that no earlier run's result stands as this
// run's: before the program starts, what the program deletes at its start (progRep.txt, and a
// "-prod" run's progRep<suffix>.txt), since a program that never reaches its own start (a library
// the loader cannot find, a crash) deletes nothing; and when the program cannot be started at all,
// "ERROR" and why in a "-prod" run's result file. The message is English: the interface language
// needs the program's own libraries.
#include <span>
#include <string>

// exeDir ends with '/'; arguments are those after the program's own name. A file that cannot be
// deleted or written is told on stderr.
void deleteStaleResults(const std::string& exeDir, std::span<char* const> arguments);
void fileStartFailure(const std::string& exeDir, std::span<char* const> arguments, const std::u16string& message);

#pragma once
// The result file's names and bytes, by one rule for the program (app/ResultFile.h,
// app/CommandLine.h) and for its launcher (app/launcher), which links neither Qt nor the
// framework's strings: the standard library and platform/Utf8 are all this needs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The arguments after the program's own name, as platform::bytesToUtf16 reads them.
using ArgumentTexts = std::vector<std::u16string_view>;

// "progRep.txt", or "progRep" + suffix + ".txt" for a non-empty suffix.
std::u16string resultFileName(std::u16string_view suffix);

// Why a suffix cannot name a result file beside the executable: a separator or ".." would lead
// the file elsewhere, a control character would make a name no script reads back, and the file
// system takes no name longer than 255 bytes.
enum class SuffixFault { none, pathOrControl, tooLong };
SuffixFault resultSuffixFault(std::u16string_view suffix);

// "-s<suffix>" or "-S<suffix>".
bool startsWithSuffixSwitch(std::u16string_view argument);

// The result-file suffix when "-prod" is among the arguments (empty for "progRep.txt"): the
// argument right after it, when that begins with "-s" or "-S". Nothing without "-prod", or when
// the suffix names no file beside the executable: then no file is written or deleted.
std::optional<std::u16string> prodResultSuffix(const ArgumentTexts& arguments);

// The result files a start deletes before it reads the command line: "progRep.txt" always, and
// "progRep<suffix>.txt" when the arguments carry "-prod" and a suffix, accepted or not, so that a
// run that ends without writing leaves no earlier run's result under its name.
std::vector<std::u16string> staleResultFileNames(const ArgumentTexts& arguments);

// The word ("OK", "ERROR" or "NO UPDATE") and the message, each line ended by CR LF, in UTF-8
// without a byte-order mark.
std::string resultFileBytes(std::u16string_view word, std::u16string_view message);

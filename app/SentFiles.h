#pragma once
// The files a job sends, read whole at its start through the one reader that never blocks
// (platform/RegularFile.h), and the words of a refusal that names such a file and why.
#include <cstdint>
#include <functional>

#include "framework/Str.h"
#include "platform/RegularFile.h"

// Reads the file at a framework path whole, not past the limit; tests put in their own.
using FileReader = std::function<platform::RegularFile(const Varnu::Str& path, std::uint64_t limit)>;

platform::RegularFile readSentFile(const Varnu::Str& path, std::uint64_t limit);

// Why the file was not read, in the interface language: no such file, not a regular file, or
// the system's reason.
Varnu::Str readFaultText(const platform::RegularFile& file);

// head "path": reason! The path as a Linux user reads it, shown by the one rule for names
// (platform/ShownName.h), so that a name holding CR LF cannot break the line of a result file.
Varnu::Str fileRefusalText(const Varnu::Str& head, const Varnu::Str& path, const Varnu::Str& reason);
// The same words for a file already shown by that rule.
Varnu::Str shownFileRefusalText(const Varnu::Str& head, const Varnu::Str& shownFile, const Varnu::Str& reason);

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

// No controller's flash comes near this: a larger program (a disk image picked by mistake) is
// refused by its size, never read into memory.
inline constexpr std::uint64_t LargestImageBytes = std::uint64_t{64} << 20;

// Why the file was not read, in the interface language: no such file, a link that leads nowhere,
// not a regular file, or the system's reason.
Varnu::Str readFaultText(const platform::RegularFile& file);

// "5000 bytes, more than the 4096 bytes allowed", in the interface language.
Varnu::Str oversizeText(std::uint64_t size, std::uint64_t limit);

// The refusal of a file read whole for a job, empty when the file can go. A file that is not there,
// no regular file, unreadable or empty (a job never sends nothing): what "path": why!. One over
// the limit: tooLargeHead "path": its size and the limit!.
Varnu::Str sentFileRefusal(const platform::RegularFile& file, const Varnu::Str& path, const Varnu::Str& what,
                           const Varnu::Str& tooLargeHead, std::uint64_t limit);

// head "path": reason! The path as a Linux user reads it, shown by the one rule for names
// (platform/ShownName.h), so that a name holding CR LF cannot break the line of a result file.
Varnu::Str fileRefusalText(const Varnu::Str& head, const Varnu::Str& path, const Varnu::Str& reason);
// The same words for a file already shown by that rule.
Varnu::Str shownFileRefusalText(const Varnu::Str& head, const Varnu::Str& shownFile, const Varnu::Str& reason);

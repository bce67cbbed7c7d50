#pragma once
// Replacing a file so that, whatever fails or crashes, it holds either its old bytes or the new
// ones, never a truncated mix.
#include <span>
#include <string>

namespace platform {

// Writes the bytes to a new file in path's folder, flushes it to the disk and renames it over
// path. A symbolic link at path stays a link: the file it leads to is replaced, beside itself.
// An existing file the caller may not write is left alone (EACCES), although the folder would
// allow the rename. An existing file's permission bits are kept; a new one gets 0666 less the
// umask. On failure path is untouched, no temporary file is left, errno tells why and the
// result is false.
bool writeFileAtomically(const std::string& path, std::span<const unsigned char> bytes);

}  // namespace platform

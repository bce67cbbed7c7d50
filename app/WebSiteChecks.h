#pragma once
// Whether a web site fits the controller: its size against the product's web area, and its file
// names against the controller's file system (24 UTF-16 units at most). Nothing here raises or
// shows anything: a folder that cannot be read counts as empty, a file that cannot be read as
// size 0.
#include <cstdint>

#include "framework/Str.h"

// The sizes of every file below the folder, hidden ones and those of subfolders at any depth
// included. Links to folders are followed, but a folder reached again (the same device and
// inode) counts once, so a link loop ends.
std::uint64_t getFolderSize(const Varnu::Str& folder);

// True when the file (singleFile) or the folder is larger than the limit; equal passes.
bool isWebSiteTooLarge(const Varnu::Str& path, bool singleFile, std::int32_t limit);

// True when the single file's name, or every plain file directly in the folder (no folders,
// no hidden files, i.e. names beginning with '.'), has at most 24 UTF-16 units.
bool checkWebFileNames(const Varnu::Str& path, bool singleFile);

#pragma once
// Text files of the framework, read and written through Str (Str::Str(const char*, unsigned),
// Str::loadFromFile, Str::saveToFile): UTF-8 when the first three bytes are the byte-order mark
// EF BB BF, the ANSI code page otherwise, with no detection by content. Lines are written with
// CR LF whatever the text holds.
#include "framework/Str.h"

namespace Varnu {

// The encoding object handed to Str::saveToFile. Objects are told apart by identity, as the
// window library's encoding instances are: UTF8 selects UTF-8, any other object the ANSI code page.
class TEncoding {
 public:
  static const TEncoding* const UTF8;
  static const TEncoding* const Default;
};

}  // namespace Varnu

#pragma once
// What the container tests share: a buffer holding given bytes, and the container of given bytes.
#include <string>

#include "framework/Lzrw.h"

namespace lzrwtest {

inline Varnu::Lzrw holding(const bVect& bytes) {
  Varnu::Lzrw buffer;
  static_cast<bVect&>(buffer) = bytes;
  return buffer;
}

inline bVect compressed(const bVect& input) {
  Varnu::Lzrw buffer = holding(input);
  buffer.compress(false);
  return buffer;
}

inline bVect bytesOf(const std::string& text) { return bVect(text.begin(), text.end()); }

}  // namespace lzrwtest

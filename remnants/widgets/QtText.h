#pragma once
// The framework's UTF-16 text to and from Qt's, unit for unit.
#include <QString>

#include "framework/Str.h"

namespace remnants {

inline QString toQString(const Varnu::Str& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline Varnu::Str toStr(const QString& text) {
  return Varnu::Str(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

}  // namespace remnants

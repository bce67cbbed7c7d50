#pragma once
// Texts across the Qt boundary: the framework's UTF-16 strings and QString share their code units.
#include <QString>

#include "framework/Str.h"

namespace kestra::window {

inline QString qt(const Varnu::Str& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
inline Varnu::Str str(const QString& text) {
  return Varnu::Str(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

}  // namespace kestra::window

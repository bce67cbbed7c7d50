#pragma once
// Texts across the Qt boundary: the framework's UTF-16 strings and QString share their code units.
#include <QLabel>
#include <QString>

#include "framework/Str.h"
#include "platform/ShownName.h"

namespace kestra::window {

inline QString qt(const Varnu::Str& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
// A name in a label, by the one rule for showing names (platform/ShownName.h).
inline QString qtShown(const Varnu::Str& name) { return qt(Varnu::Str(platform::shownName(name))); }
// Every text of the window is plain: a name holding "<br>" would otherwise break a label's line
// as markup, where the one rule for names escapes every character that could.
inline QLabel* plainLabel(QLabel* label) {
  label->setTextFormat(Qt::PlainText);
  return label;
}
inline Varnu::Str str(const QString& text) {
  return Varnu::Str(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

}  // namespace kestra::window

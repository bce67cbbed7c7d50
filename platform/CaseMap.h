#pragma once
// Simple Unicode case mapping, one UTF-16 unit at a time: the length never changes and the
// result does not depend on the process locale. Surrogate units are left as they are.
#include <locale.h>

#include <string>

namespace platform {

char16_t toUpperUnit(char16_t unit);
char16_t toLowerUnit(char16_t unit);
void toUpperInPlace(std::u16string& text);
void toLowerInPlace(std::u16string& text);

// Makes the locale whose case mappings are used, or (locale_t)0 when it cannot: then only the
// ASCII letters are mapped. Tests inject a failing one to see a system without that locale.
using CaseLocaleFactory = locale_t (*)();

// Uses the factory from the next mapping on (nullptr: the built-in C.UTF-8) and frees the locale
// the previous one made. Not while another thread maps cases.
void setCaseLocaleFactory(CaseLocaleFactory factory);

}  // namespace platform

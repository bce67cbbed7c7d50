#pragma once
// Simple Unicode case mapping, one UTF-16 unit at a time: the length never changes and the
// result does not depend on the process locale. Surrogate units are left as they are.
#include <string>

namespace platform {

char16_t toUpperUnit(char16_t unit);
char16_t toLowerUnit(char16_t unit);
void toUpperInPlace(std::u16string& text);
void toLowerInPlace(std::u16string& text);

}  // namespace platform

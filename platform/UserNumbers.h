#pragma once
// Numbers as the user types them: the decimal separator of the user's locale (LC_ALL,
// LC_NUMERIC or LANG), not the C locale the program otherwise formats and parses in.
#include <optional>
#include <string>

namespace platform {

// The whole text (blanks around it allowed) as a finite number with an optional fraction and
// exponent; nothing when it is no such number.
std::optional<double> parseUserNumber(const std::string& text);

}  // namespace platform

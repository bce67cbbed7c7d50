/*
 * Returns changed copies and leaves the caller's string alone.
 */
#include "tools/ctrlsim/sim/Text.h"

#include <algorithm>
#include <cctype>

namespace ctrlsim {

std::string lower(std::string text) {
  // Unsigned, because tolower() is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // The search succeeds, since first found a character.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace ctrlsim

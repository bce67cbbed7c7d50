#pragma once
// Small text helpers shared by the simulator's parsers (profiles, registry file, terminal).
#include <string>

namespace ctrlsim {

// ASCII lower case: commands, keys and names compare without regard to letter case.
std::string lower(std::string text);
// Without leading and trailing blanks, tabs and carriage returns.
std::string trim(const std::string& text);

}  // namespace ctrlsim

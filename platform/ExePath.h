#pragma once
#include <string>

namespace platform {

// The running executable's full path as the filesystem spells it (bytes, normally UTF-8);
// empty if /proc is not mounted.
std::string executablePath();

}  // namespace platform

#pragma once
// Where a framework path meets the Linux filesystem.
#include <string>
#include <string_view>

namespace platform {

// UTF-8, with every '\' turned into '/'.
std::string toNativePath(std::u16string_view path);

// The path as a Linux user reads it, in lists and messages: '/' only, with "." and ".." folded
// away lexically and no doubled '/'. The names in it stay as they are.
std::u16string readablePath(std::u16string_view path);

}  // namespace platform

#pragma once
// Where a framework path meets the Linux filesystem.
#include <string>
#include <string_view>

namespace platform {

// UTF-8, with every '\' turned into '/'.
std::string toNativePath(std::u16string_view path);

}  // namespace platform

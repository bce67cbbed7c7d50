#pragma once
// Where a framework path meets the Linux filesystem.
#include <string>
#include <string_view>

namespace platform {

// The bytes the path names (UTF-8, and a byte kept from a name that was not: platform/Utf8.h),
// with every '\' turned into '/'.
std::string toNativePath(std::u16string_view path);

// The path as a Linux user reads it: '/' only, with "." and ".." folded away lexically and no
// doubled '/'. The names in it keep their bytes; a message shows it through shownPath
// (platform/ShownName.h).
std::u16string readablePath(std::u16string_view path);

}  // namespace platform

/*
 * Turns framework paths into Linux ones: toNativePath swaps the separators, and readablePath folds
 * its result, so a\b\..\c becomes a/c.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <filesystem>

#include "platform/Utf8.h"

namespace platform {

std::string toNativePath(std::u16string_view path) {
  std::string native = utf16ToBytes(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::u16string readablePath(std::u16string_view path) {
  return bytesToUtf16(std::filesystem::path(toNativePath(path)).lexically_normal().string());
}

}  // namespace platform

#include "platform/Paths.h"

#include <algorithm>

#include "platform/Utf8.h"

namespace platform {

std::string toNativePath(std::u16string_view path) {
  std::string native = utf16ToUtf8(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

}  // namespace platform

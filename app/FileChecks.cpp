#include "app/FileChecks.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "framework/Excpt.h"
#include "framework/Log.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

using Varnu::Str;

bool fileExists(const Str& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(platform::toNativePath(path), error);
}

bool folderExists(const Str& path) {
  std::error_code error;
  return std::filesystem::is_directory(platform::toNativePath(path), error);
}

bool deleteFile(const Str& path) {
  std::error_code error;
  std::filesystem::remove(platform::toNativePath(path), error);
  return !fileExists(path);
}

namespace {

std::size_t nameStart(const Str& path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  return separator == Str::npos ? 0 : separator + 1;
}

}  // namespace

Str fileNameOf(const Str& path) { return path.substr(nameStart(path)); }

Str folderOf(const Str& path) { return path.substr(0, nameStart(path)); }

Str extensionOf(const Str& path) {
  const Str name = fileNameOf(path);
  const std::size_t dot = name.rfind(u'.');
  return dot == Str::npos ? Str() : Str(name.substr(dot));
}

void writeWholeFile(const Str& path, const std::string& bytes, const char* function) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (platform::writeFileAtomically(platform::toNativePath(path), {data, bytes.size()})) return;
  const int error = errno;
  const Str message = Str(u"Cannot create file ") + path + ". " + Str(std::strerror(error));
  Varnu::logMessage("wndKestra", function, __LINE__, message);
  throw Varnu::Excpt("wndKestra", function, __LINE__, message, false);
}

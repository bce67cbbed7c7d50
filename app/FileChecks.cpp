/*
 * Answers questions about paths, splits them and writes whole files. The checks and the deletion
 * use error_code overloads, so a filesystem error reads as "no" instead of throwing, whereas
 * writeWholeFile reports failure by exception. The splitting functions work on the text alone and
 * share nameStart.
 */
#include "app/FileChecks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "framework/Excpt.h"
#include "framework/Log.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/ShownName.h"

using Varnu::Str;

bool fileExists(const Str& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(platform::toNativePath(path), error);
}

bool pathExists(const Str& path) {
  std::error_code error;
  return std::filesystem::exists(platform::toNativePath(path), error);
}

bool folderExists(const Str& path) {
  std::error_code error;
  return std::filesystem::is_directory(platform::toNativePath(path), error);
}

bool deleteFile(const Str& path) {
  std::error_code error;
  std::filesystem::remove(platform::toNativePath(path), error);
  // Success means no regular file remains, so deleting a file that was never there returns true.
  return !fileExists(path);
}

namespace {

std::size_t nameStart(const Str& path) {
  // Both separators count, so mixed paths split at the last of either; folderOf keeps that
  // separator and fileNameOf starts after it.
  const std::size_t separator = path.find_last_of(u"\\/");
  return separator == Str::npos ? 0 : separator + 1;
}

}  // namespace

Str fileNameOf(const Str& path) { return path.substr(nameStart(path)); }

Str folderOf(const Str& path) { return path.substr(0, nameStart(path)); }

Str extensionOf(const Str& path) {
  const Str name = fileNameOf(path);
  // Searching only the name keeps a dot in a folder from counting. "a.b/prog" has no extension,
  // and "x.tar.gz" gives ".gz".
  const std::size_t dot = name.rfind(u'.');
  return dot == Str::npos ? Str() : Str(name.substr(dot));
}

void writeWholeFile(const Str& path, const std::string& bytes, const char* function) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (platform::writeFileAtomically(platform::toNativePath(path), {data, bytes.size()})) return;
  // Saved at once, since later calls may change errno.
  const int error = errno;
  // The file as the person who must fix its folder finds it: "bin/..\Config\x" is ours, not theirs.
  const Str message = Str(u"Cannot create file ") + Str(platform::shownPath(path)) + ". " + Str(std::strerror(error));
  Varnu::logMessage("wndKestra", function, __LINE__, message);
  // The person or script that started the run may see neither the window nor the log.
  std::fprintf(stderr, "kestra: %s\n", message.toUtf8().c_str());
  throw Varnu::Excpt("wndKestra", function, __LINE__, message, false);
}

/*
 * Decodes the launcher's arguments, gets the result files' names from them, and deletes or writes
 * those files in exeDir. A failure is told on stderr and goes no further, so the caller carries on
 * either way.
 */
#include "app/launcher/StartFailure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/ResultFileForm.h"
#include "platform/AtomicFile.h"
#include "platform/Utf8.h"

namespace {

// As the program reads them (app/window/Startup.cpp), so that both name the same files.
std::vector<std::u16string> argumentTexts(std::span<char* const> arguments) {
  std::vector<std::u16string> texts;
  for (const char* argument : arguments) texts.push_back(platform::bytesToUtf16(argument));
  return texts;
}

void writeErrorResult(const std::string& path, const std::u16string& message) {
  const std::string bytes = resultFileBytes(u"ERROR", message);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!platform::writeFileAtomically(path, {data, bytes.size()}))
    std::fprintf(stderr, "kestra: cannot write the result file %s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace

void deleteStaleResults(const std::string& exeDir, std::span<char* const> arguments) {
  // ArgumentTexts holds views only, so this vector has to outlive them.
  const std::vector<std::u16string> texts = argumentTexts(arguments);
  for (const std::u16string& name : staleResultFileNames(ArgumentTexts(texts.begin(), texts.end()))) {
    const std::string path = exeDir + platform::utf16ToBytes(name);
    // A file that is not there is the wanted state, so ENOENT passes silently; after another error
    // the loop still tries the remaining names.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      std::fprintf(stderr, "kestra: cannot delete the old result file %s: %s\n", path.c_str(), std::strerror(errno));
  }
}

void fileStartFailure(const std::string& exeDir, std::span<char* const> arguments, const std::u16string& message) {
  const std::vector<std::u16string> texts = argumentTexts(arguments);
  const ArgumentTexts views(texts.begin(), texts.end());
  // An empty suffix still counts as present and writes progRep.txt; "-prod -sA" writes
  // progRepA.txt.
  if (const std::optional<std::u16string> suffix = prodResultSuffix(views))
    writeErrorResult(exeDir + platform::utf16ToBytes(resultFileName(*suffix)), message);
}

#include "app/ResultFile.h"

#include "app/FileChecks.h"

#include <exception>

using Varnu::Str;

Str resultFileName(const Str& suffix) {
  return suffix.empty() ? Str(u"progRep.txt") : Str(u"progRep") + suffix + ".txt";
}

void writeResultFile(const Str& exeDir, const Str& suffix, const Str& word, const Str& message) {
  writeWholeFile(exeDir + resultFileName(suffix), (word + "\r\n" + message + "\r\n").toUtf8(), "writeResultFile");
}

bool fileResult(const Str& exeDir, const Str& suffix, const Str& word, const Str& message) {
  try {
    writeResultFile(exeDir, suffix, word, message);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

/*
 * Builds the name from the suffix and the bytes from word and message, then writes them in one
 * call; fileResult turns an exception into false.
 */
#include "app/ResultFile.h"

#include "app/FileChecks.h"

#include <exception>

using Varnu::Str;

void writeResultFile(const Str& exeDir, const Str& suffix, const Str& word, const Str& message) {
  writeWholeFile(exeDir + Str(resultFileName(suffix)), resultFileBytes(word, message), "writeResultFile");
}

bool fileResult(const Str& exeDir, const Str& suffix, const Str& word, const Str& message) {
  try {
    writeResultFile(exeDir, suffix, word, message);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

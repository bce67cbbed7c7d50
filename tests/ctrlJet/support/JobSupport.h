/*
 * Free helpers for the test fixtures: the caller owns the job built here and runs it itself, then
 * can search the program log for what it wrote.
 */
#pragma once
// Building local jobs for the tests: parameters as the catalogue writes them, the operation,
// the port name.
#include <memory>
#include <string>

#include "ctrlJet/local/DwlJet.h"
#include "support/TempProgramLog.h"

namespace ctrljettest {

using Varnu::Str;
using Varnu::CTRLJET::DwlJet;

inline std::unique_ptr<DwlJet> makeJob(const JobParameters& params, int32_t operation, const Str& comName = u"COM1",
                                       const bVect& programImage = {}, const bVect& secondImage = {},
                                       int32_t uploadTarget = 0, const Varnu::CTRLJET::WebFiles& webFiles = {}) {
  // The constructor takes the second image before the program image; both are bVect, so a swap
  // would still compile.
  return std::make_unique<DwlJet>(comName, secondImage, programImage, params, operation, false, false, uploadTarget,
                                  webFiles);
}

// The text must lie within one entry; an empty text matches as soon as there is an entry.
inline bool logged(const testsupport::TempProgramLog& programLog, const std::string& text) {
  for (const std::string& entry : programLog.entries())
    if (entry.find(text) != std::string::npos) return true;
  return false;
}

// No terminating zero is added: "AB" gives 0x41, 0x42.
inline bVect bytesOf(const std::string& text) { return bVect(text.begin(), text.end()); }

}  // namespace ctrljettest

/*
 * Implements the job's controller check: it opens a short-lived reader, reads the identity,
 * publishes it in the shared status, logs it and lets the job go on. The check informs and does
 * not refuse, since true is its only return value. The inner block matters for the order: the
 * reader is destroyed before dwlHwContinue is set.
 */
#include "ctrlJet/Identification.h"

#include <exception>

#include "ctrlJet/local/DwlJet.h"
#include "framework/Log.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

// With these values a port that never opens costs 5 x 100 = 500 ms of waiting on top of the
// attempts themselves.
constexpr int OpenAttempts = 5;
constexpr uint32_t OpenRetryMs = 100;
constexpr uint32_t SettleBeforeReadsMs = 200;
constexpr uint32_t BreakBeforeReadsMs = 1000;
constexpr uint32_t BreakAfterReadsMs = 500;
constexpr int ReadPasses = 5;
constexpr uint32_t PassPauseMs = 20;
constexpr int32_t SlaveAddress = 1;
constexpr size_t ShortestModelRead = 3;

bool modelGood(const ControllerIdentity& identity) { return identity.model.size() >= ShortestModelRead; }
bool codeGood(const ControllerIdentity& identity) { return identity.identCode != -1; }

}  // namespace

bool openReaderWithRetries(HwController& reader, int attempts, uint32_t waitMs) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (reader.openDefault()) return true;
    platform::clock().sleepMs(waitMs);
  }
  return false;
}

void readIdentity(HwController& reader, ControllerIdentity& identity) {
  for (int pass = 0; pass < ReadPasses; ++pass) {
    if (!modelGood(identity)) identity.model = reader.readModelName();
    if (identity.family.empty()) identity.family = reader.readFamilyName();
    if (!codeGood(identity)) identity.identCode = reader.readIdentCode();
    // A model from the first pass and a code from the third are enough; a family still empty by
    // then stays empty.
    if (modelGood(identity) && codeGood(identity)) return;
    platform::clock().sleepMs(PassPauseMs);
  }
}

// The firmware terminal of download mode 3 answers only once a break has woken it.
bool DwlJet::checkHwCompatibility(uint16_t comNumber) {
  {
    HwController reader(comNumber, SlaveAddress);
    const bool open = openReaderWithRetries(reader, OpenAttempts, OpenRetryMs);
    try {
      ControllerIdentity identity;
      if (open) {
        pause(SettleBeforeReadsMs);
        // In this mode the pauses around the reads add up to 1700 ms: 200 to settle, 1000 after
        // the first break and 500 after the second.
        if (downloadMode == 3) {
          reader.setBreak(true);
          pause(BreakBeforeReadsMs);
        }
        readIdentity(reader, identity);
        if (downloadMode == 3) {
          reader.setBreak(true);
          pause(BreakAfterReadsMs);
        }
        reader.close();
      }
      // Also reached when the port did not open: the identity is then empty, and empty names are
      // published with dwlHwChecked set.
      status().update([&](DwlStatus& s) {
        s.dwlModelName = identity.model;
        s.dwlFamilyName = identity.family;
        s.dwlHwChecked = true;
      });
    } catch (const std::exception&) {
      // The job goes on without a published identification.
    }
    // The names come from the status because the identity ended with the try block; after an
    // exception the log shows whatever the status held before.
    const DwlStatus now = status().snapshot();
    logMessage(__FILE_NAME__, "DwlJet::checkHwCompatibility", __LINE__,
               Str(u"Controller connected: ") + now.dwlModelName + " (HwF: " + now.dwlFamilyName + ")");
  }
  // Runs after a caught exception as well, so the job finds the question cleared and the
  // permission to continue set.
  status().update([](DwlStatus& s) {
    s.dwlHwQuestion = 0;
    s.dwlHwContinue = true;
  });
  return true;
}

}  // namespace Varnu::CTRLJET

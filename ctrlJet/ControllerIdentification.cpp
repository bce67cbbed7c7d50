/*
 * Identifies a controller whose first answers may be bad: one function retries the open, the other
 * repeats the reads until model and code are good. The open comes first, and since readIdentity
 * reports no failure, its caller has to judge the identity afterwards.
 */
#include "ctrlJet/ControllerIdentification.h"

#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int ReadPasses = 5;
constexpr uint32_t PassPauseMs = 20;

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
    // A value that is already good, even on entry, is not read again, so good reads from different
    // passes add up.
    if (!modelGood(identity)) identity.model = reader.readModelName();
    if (identity.family.empty()) identity.family = reader.readFamilyName();
    if (!codeGood(identity)) identity.identCode = reader.readIdentCode();
    if (modelGood(identity) && codeGood(identity)) return;
    platform::clock().sleepMs(PassPauseMs);
  }
}

}  // namespace Varnu::CTRLJET

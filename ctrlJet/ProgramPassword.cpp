/*
 * Finds out whether a password fits the one a controller is protected with. The controller's flag
 * and password are gathered over repeated short links into one ProtectionData, which
 * passwordVerdict weighs against a number obtained through a callback. An entry the user types
 * becomes such a number in passwordFromEntry. On both sides -1 means that there is no usable
 * value.
 */
#include "ctrlJet/ProgramPassword.h"

#include <cmath>
#include <exception>
#include <functional>

#include "framework/MessageTexts.h"
#include "framework/UserDialogs.h"
#include "platform/Clock.h"
#include "platform/UserNumbers.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int ProtectionReadAttempts = 5;
constexpr uint32_t ProtectionAttemptPauseMs = 20;
// Eight values short of the signed 32-bit limits at each end.
constexpr double LowestPassword = -2147483640.0;
constexpr double HighestPassword = 2147483640.0;

// One attempt: true once both values are read.
bool readProtectionOnce(HwController& reader, const std::function<bool()>& open, int32_t& flag, int32_t& password,
                        bool& opened) {
  // Holds the latest attempt's outcome; an open that throws leaves the previous one standing.
  opened = open();
  if (!opened) return false;
  // A value from an earlier attempt is kept, so a retry asks only for what is still -1.
  if (flag == -1) flag = reader.readProtectionFlag();
  if (password == -1) password = reader.readPassword();
  reader.close();
  return flag != -1 && password != -1;
}

}  // namespace

ProtectionData readProtectionData(HwController& reader) {
  return readProtectionData(reader, [&reader] { return reader.openDefault(); });
}

ProtectionData readProtectionData(HwController& reader, const std::function<bool()>& open) {
  int32_t flag = -1;
  int32_t password = -1;
  bool opened = false;
  // The try encloses the loop, so an exception also ends the retries.
  try {
    for (int attempt = 0; attempt < ProtectionReadAttempts; ++attempt) {
      if (readProtectionOnce(reader, open, flag, password, opened)) break;
      platform::clock().sleepMs(ProtectionAttemptPauseMs);
    }
  } catch (const std::exception&) {
    // What was read so far decides.
  }
  if (!opened) return {};
  if (flag == -1 || password == -1) return {ProtectionIncomplete};
  return {ProtectionRead, flag == 1, password};
}

int32_t passwordFromEntry(const Str& entry) {
  const std::optional<double> number = platform::parseUserNumber(entry.toUtf8());
  if (!number) {
    showError(STR_MSG_PASSWORD_MUST_BE_A_NUMBER);
    return RefusedPassword;
  }
  // Truncating before the range check accepts 2147483640.9 as 2147483640.
  const double whole = std::trunc(*number);
  if (whole < LowestPassword || whole > HighestPassword) {
    showError(STR_MSG_PASSWORD_RANGE + ": -2147483640, 2147483640!");
    return RefusedPassword;
  }
  return static_cast<int32_t>(whole);
}

int32_t askProgramPassword() { return passwordFromEntry(showInputBox(STR_PASSWORD, STR_PASSWORD, u"0")); }

int32_t passwordVerdict(const ProtectionData& data, const std::function<int32_t()>& passwordToCheck) {
  // The read result can pass as a verdict because the numbers agree: no link and unchecked are
  // both 0, incomplete is 2 in both sets. Renumbering one set alone would change verdicts.
  if (data.result != ProtectionRead) return data.result;
  if (!data.isProtected) return PasswordUnchecked;
  return passwordToCheck() == data.password ? PasswordMatches : PasswordDiffers;
}

}  // namespace Varnu::CTRLJET

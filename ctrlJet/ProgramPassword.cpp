#include "ctrlJet/ProgramPassword.h"

#include <cmath>
#include <exception>
#include <functional>

#include "ctrlJet/local/DwlJet.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "framework/UserDialogs.h"
#include "platform/Clock.h"
#include "platform/UserNumbers.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int ReadAttempts = 5;
constexpr uint32_t AttemptPauseMs = 20;
constexpr uint32_t PhasePauseMs = 200;
constexpr int32_t SlaveAddress = 1;
// Eight values short of the signed 32-bit limits at each end.
constexpr double LowestPassword = -2147483640.0;
constexpr double HighestPassword = 2147483640.0;

// One attempt: true once both values are read.
bool readProtectionOnce(HwController& reader, const std::function<bool()>& open, int32_t& flag, int32_t& password,
                        bool& opened) {
  opened = open();
  if (!opened) return false;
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
  try {
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
      if (readProtectionOnce(reader, open, flag, password, opened)) break;
      platform::clock().sleepMs(AttemptPauseMs);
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
  const double whole = std::trunc(*number);
  if (whole < LowestPassword || whole > HighestPassword) {
    showError(STR_MSG_PASSWORD_RANGE + ": -2147483640, 2147483640!");
    return RefusedPassword;
  }
  return static_cast<int32_t>(whole);
}

int32_t askProgramPassword() { return passwordFromEntry(showInputBox(STR_PASSWORD, STR_PASSWORD, u"0")); }

int32_t DwlJet::readPasswordData(uint16_t comNumber, bool& isProtected, int32_t& password) {
  HwController reader(comNumber, SlaveAddress);
  const ProtectionData data = readProtectionData(reader);
  if (data.result == ProtectionRead) {
    isProtected = data.isProtected;
    password = data.password;
  }
  return data.result;
}

int32_t DwlJet::verifyPassword(uint16_t comNumber) {
  bool isProtected = false;
  int32_t stored = -1;
  const int32_t read = readPasswordData(comNumber, isProtected, stored);
  return passwordVerdict({read, isProtected, stored}, [this] {
    return jobOperation == OpUpload ? askProgramPassword() : intParam(u"ProgramPassword");
  });
}

int32_t passwordVerdict(const ProtectionData& data, const std::function<int32_t()>& passwordToCheck) {
  if (data.result != ProtectionRead) return data.result;
  if (!data.isProtected) return PasswordUnchecked;
  return passwordToCheck() == data.password ? PasswordMatches : PasswordDiffers;
}

bool DwlJet::checkHwPassword(uint16_t comNumber) {
  if (jobOperation != OpDownload && jobOperation != OpUpload) return true;
  status().setPhase(STR_MSG_CHECKING_PROT_PASSWORD);
  pause(PhasePauseMs);
  const int32_t result = verifyPassword(comNumber);
  if (result == PasswordDiffers) {
    status().end(JobError, DwlOutcome::Failure, [](DwlStatus& s) {
      s.dwlPhaseText = STR_ERROR + ": " + STR_MSG_WRONG_PASSWORD;
      s.dwlProgress = 0;
      s.dwlResultText = STR_MSG_WRONG_PASSWORD;
      s.dwlInfoText.clear();
    });
    return false;
  }
  if (result == PasswordMatches) {
    status().setPhase(STR_MSG_PASSWORD_VERIFIED);
    pause(PhasePauseMs);
    return true;
  }
  status().setPhase(STR_MSG_PROTECTION_DATA_NOT_RECOGNIZED);
  pause(PhasePauseMs);
  logMessage(__FILE_NAME__, "DwlJet::checkHwPassword", __LINE__,
             STR_MSG_PROTECTION_DATA_NOT_RECOGNIZED + " (" + Str(result) + ")");
  return true;
}

}  // namespace Varnu::CTRLJET

// What the local job asks of the controller through a short-lived reader on its port before it
// writes: who is there, its device information, and whether the program password lets it go on.
#include <exception>

#include "ctrlJet/ControllerIdentification.h"
#include "ctrlJet/DeviceInfo.h"
#include "ctrlJet/ProgramPassword.h"
#include "ctrlJet/local/DwlJet.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int32_t SlaveAddress = 1;
constexpr int OpenAttempts = 5;
constexpr uint32_t OpenRetryMs = 100;
constexpr uint32_t SettleBeforeReadsMs = 200;
constexpr uint32_t BreakBeforeReadsMs = 1000;
constexpr uint32_t BreakAfterReadsMs = 500;
constexpr uint32_t PhasePauseMs = 200;

}  // namespace

// The firmware terminal of download mode 3 answers only once a break has woken it.
bool DwlJet::checkHwCompatibility(uint16_t comNumber) {
  {
    HwController reader(comNumber, SlaveAddress);
    const bool open = openReaderWithRetries(reader, OpenAttempts, OpenRetryMs);
    try {
      ControllerIdentity identity;
      if (open) {
        pause(SettleBeforeReadsMs);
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
      status().update([&](DwlStatus& s) {
        s.dwlModelName = identity.model;
        s.dwlFamilyName = identity.family;
        s.dwlHwChecked = true;
      });
    } catch (const std::exception&) {
      // The job goes on without a published identification.
    }
    const DwlStatus now = status().snapshot();
    logMessage(__FILE_NAME__, "DwlJet::checkHwCompatibility", __LINE__,
               Str(u"Controller connected: ") + now.dwlModelName + " (HwF: " + now.dwlFamilyName + ")");
  }
  status().update([](DwlStatus& s) {
    s.dwlHwQuestion = 0;
    s.dwlHwContinue = true;
  });
  return true;
}

// The firmware terminal of download mode 3 answers only once a break has woken it.
int32_t DwlJet::readDeviceInfo(uint16_t comNumber, Str& text) {
  HwController reader(comNumber, SlaveAddress);
  DeviceInfo info;
  int32_t result = 0;
  try {
    if (openReaderWithRetries(reader, OpenAttempts, OpenRetryMs)) {
      result = 2;
      if (downloadMode == 3) {
        reader.setBreak(true);
        pause(BreakBeforeReadsMs);
      }
      if (readDeviceFields(reader, info)) result = 1;
      if (downloadMode == 3) reader.setBreak(true);
      reader.close();
    }
    text << deviceInfoText(info);
  } catch (const std::exception&) {
    // The result stands as reached; the text is not built.
  }
  return result;
}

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

// Who the remote job talks to, before it connects: identification, program password and device
// information, each through a reader of its own that opens and closes its link on every attempt.
#include <exception>
#include <memory>

#include "ctrlJet/ControllerIdentification.h"
#include "ctrlJet/DeviceInfo.h"
#include "ctrlJet/ProgramPassword.h"
#include "ctrlJet/remote/RemoteDownloadJet.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int Attempts = 5;
constexpr uint32_t AttemptPauseMs = 20;
constexpr uint32_t RemotePhasePauseMs = 200;

struct Identity {
  Str model;
  Str family;
  int32_t identCode = -1;

  bool complete() const { return model.size() >= ShortestModelRead && !family.empty() && identCode != -1; }
};

void readIdentityOnce(HwController& reader, Identity& identity) {
  if (identity.model.size() < ShortestModelRead) identity.model = reader.readModelName();
  if (identity.family.empty()) identity.family = reader.readFamilyName();
  if (identity.identCode == -1) identity.identCode = reader.readIdentCode();
}

Str controllerText(const RemoteStatus& status) {
  if (status.remoteModelName.empty()) return STR_MSG_UNKNOWN_CONTROLLER;
  if (status.remoteFamilyName.empty()) return status.remoteModelName + " (HwF: --)";
  return status.remoteModelName + " (HwF: " + status.remoteFamilyName + ")";
}

}  // namespace

// A terminate request ends the reader's attempts at its next opening or read, and the job with
// them: against a controller that does not answer, the attempts of one step cost a minute.
std::unique_ptr<HwController> RemoteDownloadJet::makeReader(uint16_t comNumber) const {
  auto reader = connectionType == MODBUS::ConnectionTcp ? std::make_unique<HwController>(ipAddress, tcpPort, mbAddress)
                                                        : std::make_unique<HwController>(comNumber, mbAddress);
  reader->setStopCheck([this] {
    if (terminated()) throw Abort();
  });
  reader->setStopRequest([this] { return terminated(); });
  return reader;
}

bool RemoteDownloadJet::openReader(HwController& reader) const {
  if (connectionType == MODBUS::ConnectionTcp) return reader.connectTcp();
  return reader.openCom(baudRate, parity, stopBits + 1, noHwFlowControl);
}

bool RemoteDownloadJet::checkHwCompatibility(uint16_t comNumber) {
  writeLog(STR_MSG_CHECKING_CONTROLLER + "...");
  try {
    const std::unique_ptr<HwController> reader = makeReader(comNumber);
    Identity identity;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
      if (openReader(*reader)) {
        readIdentityOnce(*reader, identity);
        reader->close();
        if (identity.complete()) break;
      }
      platform::clock().sleepMs(AttemptPauseMs);
    }
    remoteStatus().update([&identity](RemoteStatus& status) {
      status.remoteModelName = identity.model;
      status.remoteFamilyName = identity.family;
      status.remoteHwChecked = true;
    });
  } catch (const std::exception&) {
    // The job goes on with the identification it had.
  }
  const Str line = Str(u"Controller connected: ") + controllerText(remoteStatus().snapshot());
  logMessage(RemoteSourceFile, "RemoteDownloadJet::checkHwCompatibility", __LINE__, line);
  writeLog(line);
  return true;
}

int32_t RemoteDownloadJet::readPasswordData(uint16_t comNumber, bool& isProtected, int32_t& password) {
  const std::unique_ptr<HwController> reader = makeReader(comNumber);
  const ProtectionData data = readProtectionData(*reader, [&] { return openReader(*reader); });
  if (data.result == ProtectionRead) {
    isProtected = data.isProtected;
    password = data.password;
  }
  return data.result;
}

int32_t RemoteDownloadJet::verifyPassword(uint16_t comNumber) {
  ProtectionData data;
  data.result = readPasswordData(comNumber, data.isProtected, data.password);
  return passwordVerdict(data, [this] {
    const auto found = params.find(Str(u"ProgramPassword"));
    return found == params.end() ? 0 : found->second.toInt();
  });
}

bool RemoteDownloadJet::checkHwPassword(uint16_t comNumber) {
  if (operation != 0) return true;
  remoteStatus().setMessageText(STR_MSG_CHECKING_PROT_PASSWORD);
  platform::clock().sleepMs(RemotePhasePauseMs);
  const int32_t result = verifyPassword(comNumber);
  if (result == PasswordDiffers) {
    remoteStatus().update([](RemoteStatus& status) {
      status.remoteMessageText = STR_ERROR + ": " + STR_MSG_WRONG_PASSWORD;
      status.remoteProgress = 0;
      status.remoteResultText = STR_MSG_WRONG_PASSWORD;
      status.remoteInfoText.clear();
      status.remoteJobState = 3;
    });
    return false;
  }
  if (result == PasswordMatches) {
    remoteStatus().setMessageText(STR_MSG_PASSWORD_VERIFIED);
    platform::clock().sleepMs(RemotePhasePauseMs);
    return true;
  }
  remoteStatus().setMessageText(STR_MSG_PROTECTION_DATA_NOT_RECOGNIZED);
  platform::clock().sleepMs(RemotePhasePauseMs);
  logMessage(RemoteSourceFile, "RemoteDownloadJet::checkHwPassword", __LINE__,
             STR_MSG_PROTECTION_DATA_NOT_RECOGNIZED + " (" + Str(result) + ")");
  return true;
}

// Unlike the local reading, every attempt opens the link afresh, and the result tells only
// whether the last attempt reached the controller.
int32_t RemoteDownloadJet::readDeviceInfo(uint16_t comNumber, Str& text) {
  DeviceInfo info;
  bool opened = false;
  try {
    const std::unique_ptr<HwController> reader = makeReader(comNumber);
    for (int attempt = 0; attempt < Attempts; ++attempt) {
      opened = openReader(*reader);
      if (opened) {
        const bool complete = readDeviceFieldsPass(*reader, info);
        reader->close();
        if (complete) break;
      }
      platform::clock().sleepMs(AttemptPauseMs);
    }
    text << deviceInfoText(info);
  } catch (const std::exception&) {
    // The result follows from the state reached; the text is not built.
  }
  if (!opened) return 0;
  return info.complete() ? 1 : 2;
}

}  // namespace Varnu::CTRLJET

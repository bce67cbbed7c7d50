// After a transfer the controller checks and stores the image, then sets the window's result
// register: the job waits, animating its message, and reads that register until it shows a 1 of
// this image's own.
#include "ctrlJet/remote/RemoteDownloadJet.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "ctrlJet/remote/RemoteTexts.h"
#include "ctrlJet/remote/RemoteWindow.h"
#include "platform/Clock.h"
#include "platform/Inbox.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint32_t StepMs = 500;
constexpr int32_t Tries = 40;
constexpr uint32_t PauseMs = 500;
constexpr int32_t PagesWaitS = 5;
constexpr int32_t ProgramWaitTcpS = 50;
constexpr int32_t ProgramWaitRtuS = 10;
constexpr int ResultMaxDots = 8;

int nextDots(int dots) { return dots == ResultMaxDots ? 1 : dots + 1; }

Str dotted(Str text, int dots) {
  for (int i = 0; i < dots; ++i) text << ".";
  return text;
}

}  // namespace

bool RemoteDownloadJet::checkPagesResult() {
  return waitDownloadResult(Str(u"Orma"), RemoteWindow::PagesResult, PagesWaitS, Tries, PauseMs);
}

bool RemoteDownloadJet::checkProgramResult() {
  const int32_t waitS = connectionType == MODBUS::ConnectionTcp ? ProgramWaitTcpS : ProgramWaitRtuS;
  return waitDownloadResult(Str(u"PROGRAM"), RemoteWindow::ProgramResult, waitS, Tries, PauseMs);
}

void RemoteDownloadJet::waitBeforeResult(const Str& label, int32_t waitS) {
  int dots = 1;
  for (int32_t step = 0; step < 2 * waitS; ++step) {
    if (terminated()) throw Abort();
    platform::clock().sleepMs(StepMs);
    dots = nextDots(dots);
    remoteStatus().setMessageText(dotted(label + " - " + remoteText(RemoteText::STR_MSG_WAIT_SEC_TO_CHECK_DOWNLOAD_OK), dots));
  }
}

std::optional<uint16_t> RemoteDownloadJet::readResult(uint16_t resultRegister) {
  try {
    const MODBUS::TRegisters read = master->ReadHoldingRegisters(slave(), resultRegister, 1, false,
                                                                 MODBUS::FirstTransactionId, MODBUS::ProtocolIdentifier);
    if (!read.empty()) return read[0];
  } catch (...) {
  }
  return std::nullopt;
}

void RemoteDownloadJet::readHeldResult(uint16_t resultRegister) {
  if (const std::optional<uint16_t> value = readResult(resultRegister))
    heldDone_ = *value == RemoteWindow::TransferCompleted;
}

// A done counts when the reading before it showed none; one that was there before the image could
// be checked and never left is an earlier image's.
bool RemoteDownloadJet::isOwnDone(uint16_t value) {
  const bool done = value == RemoteWindow::TransferCompleted;
  const bool own = done && !heldDone_;
  heldDone_ = done;
  return own;
}

// A failed read tells nothing: it neither confirms the image nor shows a held done gone.
bool RemoteDownloadJet::waitDownloadResult(const Str& label, uint16_t resultRegister, int32_t waitS, int32_t tries,
                                           int32_t pauseMs) {
  waitBeforeResult(label, waitS);
  const Str checking = label + " - " + remoteText(RemoteText::STR_MSG_CHECK_DOWNLOAD_STATUS);
  remoteStatus().setMessageText(checking + "...");
  writeLog(checking + "...");
  int dots = 3;
  for (int32_t failed = 0; failed < tries;) {
    if (terminated()) throw Abort();
    const std::optional<uint16_t> value = readResult(resultRegister);
    if (value && isOwnDone(*value)) return true;
    ++failed;
    dots = nextDots(dots);
    remoteStatus().setMessageText(dotted(checking, dots));
    writeLog(checking + ". Retry #" + failed);
    platform::clock().sleepMs(static_cast<uint32_t>(pauseMs));
    platform::pumpMessages();
  }
  return false;
}

}  // namespace Varnu::CTRLJET

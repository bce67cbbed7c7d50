// The remote job's register requests: each is made up to the configured number of attempts in
// all (at least once), every failed attempt logged, and nothing the master raises gets out; a
// terminate request ends them with Abort.
#include "ctrlJet/remote/RemoteDownloadJet.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "ctrlJet/remote/RemoteTexts.h"
#include "platform/Clock.h"
#include "platform/Inbox.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint32_t PauseAfterFailureMs = 50;

void setAttempt(int32_t attempt) {
  remoteStatus().update([attempt](RemoteStatus& status) { status.remoteAttempt = attempt; });
}

}  // namespace

bool RemoteDownloadJet::repeatRequest(int32_t attempts, const std::function<bool()>& request) {
  int32_t attempt = 1;
  setAttempt(attempt);
  for (int32_t remaining = attempts;;) {
    try {
      if (request()) return true;
    } catch (...) {
    }
    setAttempt(++attempt);
    --remaining;
    writeLog(remoteText(RemoteText::STR_MSG_ERROR_ON_RESPONSE) + ". " +
             remoteText(RemoteText::STR_MSG_REMAINING_RETRIES) + ": " + remaining);
    // A request that has failed is not tried again after a terminate request: the retries of
    // one request may last minutes.
    if (remaining > 0 && terminated()) throw Abort();
    platform::clock().sleepMs(PauseAfterFailureMs);
    platform::pumpMessages();
    if (remaining <= 0) return false;
  }
}

MODBUS::TRegisters RemoteDownloadJet::readRegisters(uint8_t slave, uint16_t start, uint16_t count, int32_t attempts,
                                                    uint16_t transactionId, uint16_t protocolId) {
  MODBUS::TRegisters registers;
  repeatRequest(attempts, [&] {
    registers = master->ReadHoldingRegisters(slave, start, count, false, transactionId, protocolId);
    return !registers.empty();
  });
  return registers;
}

bool RemoteDownloadJet::writeRegister(uint8_t slave, uint16_t address, uint16_t value, int32_t attempts,
                                      uint16_t transactionId, uint16_t protocolId) {
  return repeatRequest(attempts, [&] {
    master->PresetSingleRegister(slave, address, value, transactionId, protocolId);
    return true;
  });
}

bool RemoteDownloadJet::writeRegisters(uint8_t slave, uint16_t start, uint16_t count,
                                       const MODBUS::TRegisters& values, int32_t attempts, uint16_t transactionId,
                                       uint16_t protocolId) {
  return repeatRequest(attempts, [&] {
    master->PresetMultipleRegisters(slave, start, count, values, transactionId, protocolId);
    return true;
  });
}

}  // namespace Varnu::CTRLJET

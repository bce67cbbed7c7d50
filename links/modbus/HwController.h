#pragma once
// Reads the controller's identification registers through a Modbus master of its own, over a
// serial port or TCP. A reader never retries: a link that is down or a reply without the
// registers needed gives the reader's failure value.
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/Str.h"
#include "links/modbus/TRegisters.h"

namespace MODBUS {
class TModbusMaster;
}

namespace Varnu::CTRLJET {

class HwController {
 public:
  HwController(int32_t comNumber, int32_t slaveAddress);
  HwController(const Str& ipAddress, int32_t tcpPort, int32_t slaveAddress);
  ~HwController();
  HwController(const HwController&) = delete;
  HwController& operator=(const HwController&) = delete;

  // Called before the link opens and before every read. A job that has been asked to stop
  // raises from it: a controller that does not answer must not hold the job for the reader's
  // attempts, a reply timeout each.
  void setStopCheck(std::function<void()> check) { stopCheck_ = std::move(check); }
  // Passed to the reader's master, whose waits for a reply end when it says true.
  void setStopRequest(const std::function<bool()>& stopRequested);

  // 19200 baud, even parity, one stop bit, no hardware flow control.
  bool openDefault();
  bool openCom(int32_t baudRate, int32_t parityCode, int32_t stopBits, bool noHardwareFlow);
  bool connectTcp();
  bool close();
  bool isConnected();
  void setBreak(bool on);

  Str readModelName();
  Str readFamilyName();
  int32_t readIdentCode();
  Str readToolVersion();
  int32_t readVendorId();
  int32_t readProjectNumber();
  int32_t readProjectVersion();
  int32_t readProjectRevision();
  Str readProjectLetters();
  int32_t readFirmwareCode();
  int32_t readFirmwareVersion();
  int32_t readFirmwareRevision();
  int32_t readFirmwareBuild();
  int32_t readHardwareCode();
  int32_t readHardwareVersion();
  int32_t readHardwareRevision();
  int32_t readSerialNumber();
  int32_t readTestResult();
  int32_t readProtectionFlag();
  // -1 also for a stored password with all 32 bits set.
  int32_t readPassword();

  // Two bytes a register, high first, up to the first zero byte.
  static Str registersToText(const MODBUS::TRegisters& registers);

 private:
  // Nothing when the link is down; otherwise what the reply held (possibly nothing). Every read
  // takes the next transaction id, so that a reply arriving after its read timed out is
  // discarded by the TCP link instead of being taken for the next register's.
  MODBUS::TRegisters readRegisters(uint16_t start, int32_t count);
  int32_t readSingle(uint16_t address);
  void checkStop() const;

  std::unique_ptr<MODBUS::TModbusMaster> master_;
  int32_t connectionType_;
  int32_t slaveAddress_;
  int32_t comNumber_ = 0;
  Str ipAddress_;
  int32_t tcpPort_ = 0;
  uint16_t nextTransactionId_;
  std::function<void()> stopCheck_;
};

// Two letters for a revision index: "AA" for 0, "AZ" for 25, "BA" for 26.
Str indexToLetters(int32_t index);

}  // namespace Varnu::CTRLJET

#include "links/modbus/HwController.h"

#include "links/modbus/HwControllerRegisters.h"
#include "links/modbus/Succeeds.h"
#include "links/modbus/TModbusMaster.h"

namespace Varnu::CTRLJET {
namespace {

using MODBUS::succeeds;

constexpr int32_t DefaultBaudRate = 19200;
constexpr int32_t EvenParity = 2;
constexpr int32_t OneStopBit = 1;
constexpr int32_t Failed = -1;
constexpr int32_t LettersInAlphabet = 26;

}  // namespace

HwController::HwController(int32_t comNumber, int32_t slaveAddress)
    : master_(std::make_unique<MODBUS::TModbusMaster>()),
      connectionType_(MODBUS::ConnectionSerial),
      slaveAddress_(slaveAddress),
      comNumber_(comNumber),
      nextTransactionId_(MODBUS::FirstTransactionId) {}

HwController::HwController(const Str& ipAddress, int32_t tcpPort, int32_t slaveAddress)
    : master_(std::make_unique<MODBUS::TModbusMaster>()),
      connectionType_(MODBUS::ConnectionTcp),
      slaveAddress_(slaveAddress),
      ipAddress_(ipAddress),
      tcpPort_(tcpPort),
      nextTransactionId_(MODBUS::FirstTransactionId) {}

HwController::~HwController() = default;

void HwController::setStopRequest(const std::function<bool()>& stopRequested) {
  master_->SetStopRequest(stopRequested);
}

bool HwController::openDefault() {
  connectionType_ = MODBUS::ConnectionSerial;
  return openCom(DefaultBaudRate, EvenParity, OneStopBit, true);
}

bool HwController::openCom(int32_t baudRate, int32_t parityCode, int32_t stopBits, bool noHardwareFlow) {
  checkStop();
  return succeeds([&] {
    if (master_->IsOpen()) return false;
    return master_->OpenCom(comNumber_, baudRate, parityCode, static_cast<int16_t>(stopBits), noHardwareFlow);
  });
}

bool HwController::connectTcp() {
  checkStop();
  return succeeds([&] {
    return connectionType_ == MODBUS::ConnectionTcp && master_->ConnectTCP(ipAddress_, static_cast<uint16_t>(tcpPort_));
  });
}

bool HwController::close() {
  return succeeds([&] {
    if (connectionType_ != MODBUS::ConnectionTcp) return master_->CloseCom();
    master_->DisconnectTCP();
    return true;
  });
}

bool HwController::isConnected() {
  return succeeds([&] {
    return connectionType_ == MODBUS::ConnectionTcp ? master_->EnsureConnected() : master_->IsOpen();
  });
}

void HwController::setBreak(bool on) {
  if (master_->IsOpen()) master_->SetBreak(on);
}

void HwController::checkStop() const {
  if (stopCheck_) stopCheck_();
}

MODBUS::TRegisters HwController::readRegisters(uint16_t start, int32_t count) {
  checkStop();
  if (!isConnected()) return {};
  return master_->ReadHoldingRegisters(static_cast<uint8_t>(slaveAddress_), start, count, false,
                                       nextTransactionId_++, MODBUS::ProtocolIdentifier);
}

int32_t HwController::readSingle(uint16_t address) {
  const MODBUS::TRegisters registers = readRegisters(address, 1);
  return registers.empty() ? Failed : registers[0];
}

Str HwController::readModelName() {
  return registersToText(readRegisters(IdentRegister::ModelName, IdentRegister::ModelNameCount));
}

Str HwController::readFamilyName() {
  return registersToText(readRegisters(IdentRegister::FamilyName, IdentRegister::FamilyNameCount));
}

Str HwController::readToolVersion() {
  const MODBUS::TRegisters registers = readRegisters(IdentRegister::ToolVersion, IdentRegister::ToolVersionCount);
  if (registers.size() < IdentRegister::ToolVersionCount) return Str(u"-");
  Str version;
  for (std::size_t i = 0; i < IdentRegister::ToolVersionCount; ++i) {
    if (i > 0) version << ".";
    version << static_cast<unsigned>(registers[i]);
  }
  return version;
}

Str HwController::readProjectLetters() {
  const int32_t index = readSingle(IdentRegister::ProjectLetters);
  return index == Failed ? Str() : indexToLetters(index);
}

int32_t HwController::readPassword() {
  const MODBUS::TRegisters registers = readRegisters(IdentRegister::Password, IdentRegister::PasswordCount);
  if (registers.size() < IdentRegister::PasswordCount) return Failed;
  return static_cast<int32_t>(static_cast<uint32_t>(registers[1]) << 16 | registers[0]);
}

int32_t HwController::readIdentCode() { return readSingle(IdentRegister::IdentCode); }
int32_t HwController::readVendorId() { return readSingle(IdentRegister::VendorId); }
int32_t HwController::readProjectNumber() { return readSingle(IdentRegister::ProjectNumber); }
int32_t HwController::readProjectVersion() { return readSingle(IdentRegister::ProjectVersion); }
int32_t HwController::readProjectRevision() { return readSingle(IdentRegister::ProjectRevision); }
int32_t HwController::readFirmwareCode() { return readSingle(IdentRegister::FirmwareCode); }
int32_t HwController::readFirmwareVersion() { return readSingle(IdentRegister::FirmwareVersion); }
int32_t HwController::readFirmwareRevision() { return readSingle(IdentRegister::FirmwareRevision); }
int32_t HwController::readFirmwareBuild() { return readSingle(IdentRegister::FirmwareBuild); }
int32_t HwController::readHardwareCode() { return readSingle(IdentRegister::HardwareCode); }
int32_t HwController::readHardwareVersion() { return readSingle(IdentRegister::HardwareVersion); }
int32_t HwController::readHardwareRevision() { return readSingle(IdentRegister::HardwareRevision); }
int32_t HwController::readSerialNumber() { return readSingle(IdentRegister::SerialNumber); }
int32_t HwController::readTestResult() { return readSingle(IdentRegister::TestResult); }
int32_t HwController::readProtectionFlag() { return readSingle(IdentRegister::ProtectionFlag); }

Str HwController::registersToText(const MODBUS::TRegisters& registers) {
  Str text;
  for (const uint16_t value : registers) {
    const unsigned bytes[] = {static_cast<unsigned>(value >> 8), static_cast<unsigned>(value & 0xFF)};
    for (const unsigned byte : bytes) {
      if (byte == 0) return text;
      text.push_back(static_cast<char16_t>(byte));
    }
  }
  return text;
}

Str indexToLetters(int32_t index) {
  Str letters;
  letters.push_back(static_cast<char16_t>(static_cast<uint8_t>('A' + index / LettersInAlphabet)));
  letters.push_back(static_cast<char16_t>(static_cast<uint8_t>('A' + index % LettersInAlphabet)));
  return letters;
}

}  // namespace Varnu::CTRLJET

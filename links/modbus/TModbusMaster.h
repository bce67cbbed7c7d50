#pragma once
// The Modbus master: one request/reply transaction at a time for the calling thread, over RTU
// on a serial port or over TCP. Every request is sent once; retrying is the callers' business.
// Failed reads come back empty; only the preset operations raise on an empty reply.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "framework/Str.h"
#include "framework/bVect.h"
#include "links/modbus/ModbusLink.h"
#include "links/modbus/ModbusRtuPort.h"
#include "links/modbus/TRegisters.h"

namespace MODBUS {

class ModbusRtuLink;
class ModbusTcpLink;

// Connection kinds, the values of Transport().
constexpr uint32_t ConnectionSerial = 0;
constexpr uint32_t ConnectionTcp = 1;
// MBAP start values: callers number their requests upward from the first transaction id.
constexpr uint16_t FirstTransactionId = 1;
constexpr uint16_t ProtocolIdentifier = 0;

constexpr uint8_t FnReadHoldingRegisters = 0x03;
constexpr uint8_t FnReadHoldingRegistersAlt = 0x33;
constexpr uint8_t FnPresetSingleRegister = 0x06;
constexpr uint8_t FnPresetMultipleRegisters = 0x10;

// The source the master's exceptions and log lines name, whichever of its links raised them.
constexpr const char* MasterSourceFile = "ModbusMaster";

class TModbusMaster {
 public:
  // The serial link goes through the program's serial-port component.
  TModbusMaster();
  explicit TModbusMaster(std::unique_ptr<ModbusRtuPort> serialPort);
  // The operations a job makes are virtual: a job's tests put a recording master in its place.
  virtual ~TModbusMaster();
  TModbusMaster(const TModbusMaster&) = delete;
  TModbusMaster& operator=(const TModbusMaster&) = delete;

  // Reply failures raise ModbusException instead of giving an empty reply. Off after
  // construction; the program never sets it.
  bool RaiseErrors = false;

  virtual bool OpenCom(int32_t comNumber, int32_t baudRate, int32_t parityCode, int16_t stopBits, bool noHardwareFlow);
  virtual bool CloseCom();
  // Why the last OpenCom did not open the port: what the port raised, so that a job can tell the
  // technician the cause; empty when it opened or failed before the port was asked.
  std::exception_ptr OpenFailure() const;
  bool IsOpen();
  // A non-zero flag drops the line, zero raises it.
  void SetDTR(int16_t flag);
  void SetRTS(int16_t flag);
  void SetBreak(int32_t on);
  bool ClearBuffers();

  virtual bool ConnectTCP(const Varnu::Str& host, uint16_t port);
  bool EnsureConnected();
  virtual void DisconnectTCP();

  // One transaction: the reply's data part, or nothing on a failure.
  bVect function(uint8_t slave, uint8_t functionCode, const bVect& data, uint16_t transactionId,
                 uint16_t protocolId);
  // Only the low 16 bits of the count are sent.
  virtual TRegisters ReadHoldingRegisters(uint8_t slave, uint16_t start, int32_t count, bool alternativeRead,
                                  uint16_t transactionId, uint16_t protocolId);
  // The value the reply echoes.
  virtual uint16_t PresetSingleRegister(uint8_t slave, uint16_t address, uint16_t value, uint16_t transactionId,
                                uint16_t protocolId);
  virtual void PresetMultipleRegisters(uint8_t slave, uint16_t start, uint16_t quantity, const TRegisters& values,
                               uint16_t transactionId, uint16_t protocolId);

  // The owner's terminate request: every wait for a reply asks it at its next poll and ends as a
  // failed read, so a job that is asked to end never sits out a reply timeout.
  void SetStopRequest(const std::function<bool()>& stopRequested);

  bool IncreaseTimeout();
  // The TCP read timeout and the serial reply timeout; the shared ceiling never goes below 1000.
  virtual bool SetTimeout(int32_t ms);

  static void AppendCRC(bVect& frame);
  static bool CheckCRC(const bVect& frame);

  uint32_t Transport() const { return transport_; }
  int32_t Timeout() const { return timeoutMs_; }
  int32_t TimeoutFloor() const { return timeoutFloorMs_; }
  int32_t FailuresInRow() const { return failuresInRow_; }
  int32_t SuccessesInRow() const { return successesInRow_; }
  int32_t ReadTimeoutsInRow() const;
  // Shared by every master of the process: the last SetTimeout decides it.
  static int32_t TimeoutCeiling() { return timeoutCeilingMs_; }

 private:
  static constexpr int32_t SerialTimeoutMs = 100;
  static constexpr int32_t TimeoutStepMs = 5;
  static constexpr int32_t FloorLearnedAfterSuccesses = 50;
  static constexpr int32_t SuccessesPerTimeoutDecrease = 10;
  static constexpr int32_t SuccessesWrapAt = 1000;
  static constexpr int32_t MinimumCeilingMs = 1000;

  void ResetCounters();
  ModbusLink& activeLink();
  bVect checkedReply(bVect pdu, uint8_t slave, uint8_t functionCode);
  bVect failedReception();
  void noteSuccess();
  // Raises the text when RaiseErrors is set; otherwise the empty reply.
  bVect failure(const Varnu::Str& message);
  static Varnu::Str exceptionReplyText(const bVect& pdu);
  static void checkPresetReply(const bVect& reply, uint16_t address, const char* function);

  std::unique_ptr<ModbusRtuLink> rtu_;
  std::unique_ptr<ModbusTcpLink> tcp_;
  uint32_t transport_ = ConnectionTcp;
  int32_t timeoutMs_ = 100;
  int32_t timeoutFloorMs_ = 0;
  int32_t failuresInRow_ = 0;
  int32_t successesInRow_ = 0;
  static std::atomic<int32_t> timeoutCeilingMs_;
};

}  // namespace MODBUS

#pragma once
// What the RTU link uses of a serial port: polled reception, no event handlers. Failures are
// exceptions (std::exception, the message in what() as UTF-8).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/bVect.h"

namespace MODBUS {

struct RtuLineSettings {
  int32_t comNumber = 0;
  int32_t baudRate = 19200;
  int32_t parityCode = 2;  // 0 none, 1 odd, 2 even, 3 mark, 4 space, anything else none
  int16_t stopBits = 1;
  bool noHardwareFlow = true;
};

class ModbusRtuPort {
 public:
  // Buffer sizes of the protocol unit.
  static constexpr uint16_t InSize = 1024;
  static constexpr uint16_t OutSize = 1024;

  virtual ~ModbusRtuPort() = default;

  // Applies the line settings and buffer sizes to the closed port.
  virtual void configure(const RtuLineSettings& settings) = 0;
  virtual void open() = 0;
  virtual void close() = 0;
  virtual bool isOpen() = 0;
  virtual void setDtr(bool on) = 0;
  virtual void setRts(bool on) = 0;
  virtual void setBreak(bool on) = 0;
  virtual void flushInBuffer() = 0;
  virtual void flushOutBuffer() = 0;
  virtual void putBlock(const bVect& bytes) = 0;
  // Lets the port deliver what it has received, so that inBuffUsed counts it.
  virtual void processCommunications() = 0;
  virtual std::size_t inBuffUsed() = 0;
  virtual bVect getBlock(std::size_t count) = 0;
  // Returns when bytes are there to be read, or after the time on the program's clock.
  virtual void waitForInput(uint32_t ms) = 0;
};

// A port of the program's serial-port component, closed.
std::unique_ptr<ModbusRtuPort> newSerialPort();

}  // namespace MODBUS

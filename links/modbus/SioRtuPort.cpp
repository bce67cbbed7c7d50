#include <stdexcept>

#include "links/modbus/ModbusRtuPort.h"

namespace MODBUS {
namespace {

// Until the serial-port component is wired in, a serial port cannot be opened.
class UnavailablePort : public ModbusRtuPort {
 public:
  void configure(const RtuLineSettings&) override {}
  void open() override { throw std::runtime_error("no serial-port component"); }
  void close() override {}
  bool isOpen() override { return false; }
  void setDtr(bool) override {}
  void setRts(bool) override {}
  void setBreak(bool) override {}
  void flushInBuffer() override {}
  void flushOutBuffer() override {}
  void putBlock(const bVect&) override {}
  void processCommunications() override {}
  std::size_t inBuffUsed() override { return 0; }
  bVect getBlock(std::size_t) override { return {}; }
  void waitForInput(uint32_t) override {}
};

}  // namespace

std::unique_ptr<ModbusRtuPort> newSerialPort() { return std::make_unique<UnavailablePort>(); }

}  // namespace MODBUS

// The RTU link's port: the program's serial-port component, without event handlers; a wait for
// the reply wakes as bytes land in the component's ring.
#include <stdexcept>

#include "links/modbus/ModbusRtuPort.h"
#include "links/serial/SioComPort.h"

namespace MODBUS {
namespace {

constexpr char XOnChar = 0x11;
constexpr char XOffChar = 0x13;

TParity parityOf(int32_t code) {
  switch (code) {
    case 1:
      return pOdd;
    case 2:
      return pEven;
    case 3:
      return pMark;
    case 4:
      return pSpace;
    default:
      return pNone;
  }
}

THWFlowOptionSet hardwareFlow(bool noHardwareFlow) {
  if (noHardwareFlow) return 0;
  return FlowSet(hwfUseDTR) | FlowSet(hwfUseRTS);
}

class SioRtuPort : public ModbusRtuPort {
 public:
  SioRtuPort() {
    port_.SetAutoOpen(false);
    port_.SetUseEventWord(false);
  }

  // The data bits stay at the component's default.
  void configure(const RtuLineSettings& settings) override {
    port_.SetComNumber(static_cast<uint16_t>(settings.comNumber));
    port_.SetBaud(settings.baudRate);
    port_.SetStopBits(static_cast<uint16_t>(settings.stopBits));
    port_.SetParity(parityOf(settings.parityCode));
    port_.SetInSize(InSize);
    port_.SetOutSize(OutSize);
    port_.SetXOnChar(XOnChar);
    port_.SetXOffChar(XOffChar);
    port_.SetHWFlowOptions(hardwareFlow(settings.noHardwareFlow));
    port_.SetTapiMode(tmOff);
  }
  void open() override { port_.SetOpen(true); }
  void close() override { port_.SetOpen(false); }
  bool isOpen() override { return port_.Open(); }
  void setDtr(bool on) override { port_.SetDTR(on); }
  void setRts(bool on) override { port_.SetRTS(on); }
  void setBreak(bool on) override { port_.SetBreak(on); }
  void flushInBuffer() override { port_.FlushInBuffer(); }
  void flushOutBuffer() override { port_.FlushOutBuffer(); }
  void putBlock(const bVect& bytes) override {
    // The component counts a block in 16 bits: a larger frame would be cut short, not refused.
    if (bytes.size() > OutSize) throw std::length_error("the frame is larger than the output buffer");
    port_.PutBlock(bytes.data(), static_cast<uint16_t>(bytes.size()));
  }
  void processCommunications() override { port_.ProcessCommunications(); }
  std::size_t inBuffUsed() override { return port_.InBuffUsed(); }
  bVect getBlock(std::size_t count) override {
    bVect block(count);
    port_.GetBlock(block.data(), static_cast<uint16_t>(count));
    return block;
  }
  void waitForInput(uint32_t ms) override { port_.WaitForInput(ms); }

 private:
  TSioComPort port_;
};

}  // namespace

std::unique_ptr<ModbusRtuPort> newSerialPort() { return std::make_unique<SioRtuPort>(); }

}  // namespace MODBUS

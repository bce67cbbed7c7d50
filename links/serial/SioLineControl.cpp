// Line settings, modem lines, break, line errors, flow control and RS-485 of a dispatcher.
#include <algorithm>
#include <map>

#include "links/serial/SioDispatcher.h"
#include "links/serial/SioErrorCodes.h"
#include "platform/Clock.h"
#include "platform/serial/SerialErrors.h"

namespace ps = platform::serial;

namespace {

// SetLine values that keep the current setting.
constexpr int32_t kKeepBaud = 0;
// These markers lie outside the real settings: parity runs from 0 to 4, data bits from 5 to 8 and
// stop bits from 1 to 2.
constexpr uint16_t kKeepParity = 5;
constexpr uint16_t kKeepDataBits = 9;
constexpr uint16_t kKeepStopBits = 3;

// With the 2 ms pause, one polling loop sleeps at most about 10 seconds; WaitOutputDrain runs two
// of them in turn.
constexpr int kDrainPolls = 5000;
constexpr uint32_t kDrainPollMs = 2;
// Beyond the queued bytes' time on the line, the time a break waits for them to leave.
constexpr uint64_t kBreakDrainMarginMs = 300;

// The fields WorkingLineState decides; the device may have changed the others meanwhile.
void copyLine(const TDCB& from, TDCB& to) {
  // This list has to match the fields that WorkingLineState sets: one left out here would be
  // worked out and then never reach the device.
  to.BaudRate = from.BaudRate;
  to.Parity = from.Parity;
  to.ByteSize = from.ByteSize;
  to.StopBits = from.StopBits;
  to.fBinary = from.fBinary;
  to.fParity = from.fParity;
  to.fDsrSensitivity = from.fDsrSensitivity;
  to.fTXContinueOnXoff = from.fTXContinueOnXoff;
  to.fNull = from.fNull;
}

}  // namespace

// Accepts a rate either as a plain number or as an index code: 0xFF16 gives 9600, and 9600 itself
// passes through unchanged. Zero also passes through, which is why the divisions below raise the
// result to at least 1.
uint32_t TSioBaseDispatcher::BaudValue(uint32_t code) {
  static const std::map<uint32_t, uint32_t> indexCodes = {
      {0xFF10, 110},   {0xFF11, 300},    {0xFF12, 600},   {0xFF13, 1200},  {0xFF14, 2400},
      {0xFF15, 4800},  {0xFF16, 9600},   {0xFF17, 14400}, {0xFF18, 19200}, {0xFF1B, 38400},
      {0xFF1F, 56000}, {0xFF23, 128000}, {0xFF27, 256000}};
  if (code == 0xFEFF) return 115200;
  auto found = indexCodes.find(code);
  return found == indexCodes.end() ? code : found->second;
}

TDCB TSioBaseDispatcher::WorkingLineState(int32_t Baud, uint16_t Parity, uint16_t DataBits, uint16_t StopBits) {
  // Works on a copy of DCB, so the caller must hold DataSection and have just read the device's
  // state; DCB itself stays unchanged for the comparison in SetLine.
  TDCB wanted = DCB;
  wanted.fBinary = true;
  wanted.fParity = false;
  wanted.fDsrSensitivity = false;
  wanted.fTXContinueOnXoff = true;
  wanted.fNull = false;
  // The marker has to be tested first, since clamping would turn 3 into 2 and lose the wish to
  // keep the setting. Other values are forced into range: 0 becomes 1 and 7 becomes 2.
  if (StopBits != kKeepStopBits) StopBits = std::clamp<uint16_t>(StopBits, 1, 2);
  if (Baud != kKeepBaud) wanted.BaudRate = static_cast<uint32_t>(Baud);
  if (Parity != kKeepParity) wanted.Parity = static_cast<uint8_t>(Parity);
  if (DataBits != kKeepDataBits) {
    wanted.ByteSize = static_cast<uint8_t>(DataBits);
    // Five data bits go with 1.5 stop bits, even when the caller asked to keep the stop bits.
    if (DataBits == 5) wanted.StopBits = ps::kOne5StopBits;
  }
  if (StopBits != kKeepStopBits) {
    // Tests the resulting size, so a kept size of 5 overrides the requested stop bits as well.
    if (wanted.ByteSize == 5)
      wanted.StopBits = ps::kOne5StopBits;
    else
      wanted.StopBits = StopBits == 1 ? ps::kOneStopBit : ps::kTwoStopBits;
  }
  return wanted;
}

int32_t TSioBaseDispatcher::SetLine(int32_t Baud, uint16_t Parity, uint16_t DataBits, uint16_t StopBits) {
  TDCB wanted;
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    DeviceGetState(DCB);
    wanted = WorkingLineState(Baud, Parity, DataBits, StopBits);
    // Nothing to change, so the caller is spared the wait for the output.
    if (wanted == DCB) return ecOK;
  }
  // Output already queued has to leave at the old settings, or the receiver would get it garbled.
  // DataSection is released for this wait, which can take seconds.
  WaitOutputDrain();
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // Other fields may have changed during the wait, so the state is read again and only the line
  // fields are laid over it.
  DeviceGetState(DCB);
  copyLine(wanted, DCB);
  return ApplyLineState(DCB);
}

void TSioBaseDispatcher::GetLine(int32_t& Baud, uint16_t& Parity, uint16_t& DataBits, uint16_t& StopBits) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  DeviceGetState(DCB);
  Baud = static_cast<int32_t>(BaudValue(DCB.BaudRate));
  Parity = DCB.Parity;
  DataBits = DCB.ByteSize;
  // 1.5 stop bits are reported as 2.
  StopBits = DCB.StopBits == ps::kOneStopBit ? 1 : 2;
}

int32_t TSioBaseDispatcher::ChangeBaud(int32_t NewBaud) {
  return SetLine(NewBaud, kKeepParity, kKeepDataBits, kKeepStopBits);
}

// Waits until the output has left: first the dispatcher's ring and the block being written,
// then the kernel's queue (write() returns when bytes reach the kernel, not the wire), then the
// time of 18 characters at the old rate for the UART's own FIFO.
void TSioBaseDispatcher::WaitOutputDrain() {
  for (int poll = 0; poll < kDrainPolls && OutBuffUsed() > 0; ++poll) platform::clock().sleepMs(kDrainPollMs);
  // Without a device the second loop ends at once. Both loops also give up after their poll count,
  // so held output delays a change of settings but cannot block it forever.
  auto line = device();
  for (int poll = 0; poll < kDrainPolls && line && line->outputQueued() > 0; ++poll)
    platform::clock().sleepMs(kDrainPollMs);
  TDCB current;
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    DeviceGetState(DCB);
    current = DCB;
  }
  // Bits per character: the data bits, a start and a stop bit, then one more for parity and one
  // for a longer stop. 8 data bits without parity and with one stop bit make 10.
  uint64_t bits = current.ByteSize + 2u + (current.Parity != ps::kNoParity ? 1u : 0u) +
                  (current.StopBits != ps::kOneStopBit ? 1u : 0u);
  // Counts in units of 100 ns. At 9600 baud a bit takes 1041 units, so 18 characters of 10 bits
  // take 187380. LastBaud still holds the old rate here, because ApplyLineState runs only after
  // the wait.
  uint64_t t = (10000000u / std::max<uint32_t>(BaudValue(LastBaud), 1)) * bits * 18;
  // Under a millisecond the time is doubled: at 256000 baud 39 * 180 = 7020 becomes 14040, and the
  // rounding up below makes 2 ms of it.
  if (t < 10000) t *= 2;
  platform::clock().sleepMs(static_cast<uint32_t>((t + 9999) / 10000));
}

// The common last step of each settings change. The caller may already hold DataSection, since the
// mutex is recursive. The result is the device's answer to the settings, whatever SetDtr and
// SetRts return.
int32_t TSioBaseDispatcher::ApplyLineState(TDCB& NewDCB) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // For a line under manual control the remembered level goes into the settings, so that applying
  // them does not drop it. Automatic lines keep the mode the caller put into NewDCB.
  if (!DTRAuto) NewDCB.fDtrControl = DTRState ? ps::kDtrControlEnable : ps::kDtrControlDisable;
  if (!RTSAuto) NewDCB.fRtsControl = RTSState ? ps::kRtsControlEnable : ps::kRtsControlDisable;
  int32_t result = DeviceSetState(NewDCB);
  LastBaud = NewDCB.BaudRate;
  SetDtr(DTRState);
  // In RS-485 mode RTS gives the direction of transmission and must not be put back to a
  // remembered level here.
  if (!RS485Mode) SetRts(RTSState);
  return result;
}

int32_t TSioBaseDispatcher::SetDtr(bool OnOff) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // Under handshake the driver owns the line, so nothing is sent. The 1 is neither ecOK nor a
  // failure, and RaiseOnErrorCode lets it pass.
  if (DTRAuto) return 1;
  int32_t result = DeviceEscape(OnOff ? ps::kSetDtr : ps::kClrDtr);
  // The wanted level is remembered whatever the device answered, and the next ApplyLineState uses
  // it.
  DTRState = OnOff;
  return result == ecOK ? ecOK : ecBadArgument;
}

int32_t TSioBaseDispatcher::SetRts(bool OnOff) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // RTSAuto is also set by HWFlowOptions in RS-485 mode, and calls made after that leave RTS to
  // the driver.
  if (RTSAuto) return 1;
  int32_t result = DeviceEscape(OnOff ? ps::kSetRts : ps::kClrRts);
  RTSState = OnOff;
  return result == ecOK ? ecOK : ecBadArgument;
}

int32_t TSioBaseDispatcher::SetModem(bool DTR, bool RTS) {
  int32_t result = SetDtr(DTR);
  // Any answer but ecOK ends the call, including the 1 of an automatic DTR; RTS is then left
  // alone.
  return result != ecOK ? result : SetRts(RTS);
}

// The driver's break request waits, without bound, for the output to leave: output held by CTS,
// or by a USB device that stopped reading, would hang the caller. The wait here is bounded by the
// queued bytes' time on the line; past it the break is refused.
bool TSioBaseDispatcher::WaitOutputSent() {
  uint32_t queued = OutBuffUsed();
  if (queued == 0) return true;
  uint32_t baud;
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    baud = std::max<uint32_t>(BaudValue(LastBaud), 1);
  }
  // Reckons 10 bits per character: 960 bytes at 9600 baud get 1000 ms plus the margin of 300. The
  // 64-bit product keeps large queues from overflowing. The limit is set once, so bytes queued
  // during the wait do not extend it.
  uint64_t limitMs = uint64_t{queued} * 10 * 1000 / baud + kBreakDrainMarginMs;
  uint64_t start = platform::clock().monotonicMs();
  while (OutBuffUsed() > 0) {
    if (platform::clock().monotonicMs() - start > limitMs) return false;
    platform::clock().sleepMs(kDrainPollMs);
  }
  return true;
}

int32_t TSioBaseDispatcher::SetBreak(bool BreakOn) {
  if (BreakOn) {
    if (!WaitOutputSent()) return -ps::kErrorTimeout;
    // RTS has to switch the line to sending before the break starts.
    if (RS485Mode) SetRts(true);
    return DeviceEscape(ps::kSetBreak);
  }
  int32_t result = DeviceEscape(ps::kClrBreak);
  // With bytes still queued RTS stays on, since dropping it would cut off their transmission.
  if (RS485Mode && OutBuffUsed() == 0) SetRts(false);
  return result;
}

// Blocks for the output wait and then for Ticks. The results of SetBreak are not passed on, so a
// caller that needs them calls SetBreak itself.
void TSioBaseDispatcher::SendBreak(uint32_t Ticks, bool Yield) {
  SetBreak(true);
  WaitTicks(static_cast<int32_t>(Ticks), Yield);
  SetBreak(false);
}

// ---- Modem status ----

uint8_t TSioBaseDispatcher::ReadModemStatus(uint8_t KeepMask) {
  auto line = device();
  uint8_t lines = line ? line->modemStatus() & 0xF0 : 0;
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  ModemStatus = lines | (ModemStatus & 0x0F);
  // The exchange takes the flag, so one ring sets the RI change bit once.
  if (RingFlag.exchange(false)) ModemStatus |= 0x04;
  // Copied before the mask is applied, so the caller still sees the changes that this read clears.
  uint8_t result = ModemStatus;
  ModemStatus &= KeepMask;
  return result;
}

void TSioBaseDispatcher::UpdateModemDeltas() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // Has to be saved first, because ReadModemStatus overwrites the levels. If CTS rises, 0x00
  // against 0x10 differs in 0x10, and the shift makes that the change bit 0x01.
  uint8_t old = ModemStatus;
  uint8_t now = ReadModemStatus(0xFF);
  ModemStatus |= static_cast<uint8_t>(((now ^ old) & 0xF0) >> 4);
}

// The mask 0xF0 clears all four change bits, so a later CheckDelta call finds only newer changes.
uint8_t TSioBaseDispatcher::GetModemStatus() { return ReadModemStatus(0xF0); }

bool TSioBaseDispatcher::CheckModemBit(uint8_t LineBit, uint8_t KeepMask) {
  return (ReadModemStatus(KeepMask) & LineBit) != 0;
}

// Each of these level checks also clears the change bit of its line: after CheckCTS, CheckDeltaCTS
// is false until CTS changes again.
bool TSioBaseDispatcher::CheckCTS() { return CheckModemBit(0x10, 0xFE); }
bool TSioBaseDispatcher::CheckDSR() { return CheckModemBit(0x20, 0xFD); }
bool TSioBaseDispatcher::CheckRI() { return CheckModemBit(0x40, 0xFB); }
bool TSioBaseDispatcher::CheckDCD() { return CheckModemBit(0x80, 0xF7); }
bool TSioBaseDispatcher::CheckDeltaCTS() { return CheckModemBit(0x01, 0xFE); }
bool TSioBaseDispatcher::CheckDeltaDSR() { return CheckModemBit(0x02, 0xFD); }
bool TSioBaseDispatcher::CheckDeltaRI() { return CheckModemBit(0x04, 0xFB); }
bool TSioBaseDispatcher::CheckDeltaDCD() { return CheckModemBit(0x08, 0xF7); }

// ---- Line errors ----

int32_t TSioBaseDispatcher::GetLineError() {
  // The order sets the priority, since each call reports one error.
  static constexpr struct {
    int32_t bit;
    int32_t code;
  } kErrors[] = {{0x01, 1}, {0x02, 2}, {0x04, 3}, {0x08, 4}, {0x10, 9}};
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // -1 marks a device failure and has all bits set, so it must be taken out before the bit tests.
  if (LastError == -1) {
    LastError = 0;
    return 10;
  }
  for (const auto& error : kErrors) {
    if (LastError & error.bit) {
      // Clears the four low error bits together but leaves the break for CheckLineBreak: 0x12
      // gives 2 and leaves 0x10, which then gives 9.
      LastError = LastError & ~0x0F;
      return error.code;
    }
  }
  return 0;
}

// A device failure (-1) holds no break: reading it as all bits set would invent one.
bool TSioBaseDispatcher::CheckLineBreak() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (LastError == -1) return false;
  bool arrived = (LastError & 0x10) != 0;
  // Removes the break alone, so other errors remain for GetLineError.
  LastError = LastError & ~0x10;
  return arrived;
}

// ---- Flow control ----

int32_t TSioBaseDispatcher::HWFlowOptions(uint16_t BufferFull, uint16_t BufferResume, uint32_t Options) {
  // Checked before anything changes; it also keeps InQue - BufferFull below from going under zero.
  if (BufferFull < BufferResume || BufferFull > InQue) return ecBadArgument;
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  DeviceGetState(DCB);
  DCB.fOutxDsrFlow = FlagSet(Options, hfRequireDSR);
  DCB.fOutxCtsFlow = FlagSet(Options, hfRequireCTS);
  // Both flags have to be set before ApplyLineState, which overwrites the control mode of any line
  // it takes for manual.
  DTRAuto = FlagSet(Options, hfUseDTR);
  RTSAuto = FlagSet(Options, hfUseRTS);
  DCB.fDtrControl = DTRAuto ? ps::kDtrControlHandshake : DTRState ? ps::kDtrControlEnable : ps::kDtrControlDisable;
  DCB.fRtsControl = RTSAuto ? ps::kRtsControlHandshake : RTSState ? ps::kRtsControlEnable : ps::kRtsControlDisable;
  // Toggle mode takes precedence over hfUseRTS, and RTSAuto keeps ApplyLineState from replacing it
  // with a fixed level.
  if (RS485Mode) {
    DCB.fRtsControl = ps::kRtsControlToggle;
    RTSAuto = true;
  }
  // XoffLim counts the free space left, not the bytes held: with InQue 4096 and BufferFull 3072 it
  // is 1024.
  DCB.XoffLim = static_cast<uint16_t>(InQue - BufferFull);
  DCB.XonLim = BufferResume;
  return ApplyLineState(DCB);
}

// Answers 1 for no hardware flow control, 2 for flow control on, and under a DTR or RTS handshake
// 3 when DSR holds the output or 4 when CTS does. If both hold it, 4 wins. RS-485 toggling does
// not count as a handshake.
int32_t TSioBaseDispatcher::HWFlowState() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  bool dtrHandshake = DCB.fDtrControl == ps::kDtrControlHandshake;
  bool rtsHandshake = DCB.fRtsControl == ps::kRtsControlHandshake;
  if (!dtrHandshake && !rtsHandshake && !DCB.fOutxDsrFlow && !DCB.fOutxCtsFlow) return 1;
  int32_t state = 2;
  if (dtrHandshake || rtsHandshake) {
    RefreshComStatus();
    if (DCB.fOutxDsrFlow && ComStatus.dsrHold) state = 3;
    if (DCB.fOutxCtsFlow && ComStatus.ctsHold) state = 4;
  }
  return state;
}

// Change edits a freshly read state and runs under DataSection, so the reading, the edit and the
// applying cannot mix with another thread's settings.
int32_t TSioBaseDispatcher::ChangeDCB(const std::function<void(TDCB&)>& Change) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  DeviceGetState(DCB);
  Change(DCB);
  return ApplyLineState(DCB);
}

int32_t TSioBaseDispatcher::SWFlowEnable(uint16_t BufferFull, uint16_t BufferResume, uint32_t Options) {
  if (BufferFull < BufferResume || BufferFull > InQue) return ecBadArgument;
  // A direction not named in Options keeps its setting. Naming either one puts the characters back
  // to 0x11 and 0x13, so SWFlowChars has to be called afterwards.
  return ChangeDCB([&](TDCB& dcb) {
    if (FlagSet(Options, sfReceiveFlow)) {
      dcb.fInX = true;
      dcb.XoffLim = static_cast<uint16_t>(InQue - BufferFull);
      dcb.XonLim = BufferResume;
      dcb.XonChar = 0x11;
      dcb.XoffChar = 0x13;
    }
    if (FlagSet(Options, sfTransmitFlow)) {
      dcb.fOutX = true;
      dcb.XonChar = 0x11;
      dcb.XoffChar = 0x13;
    }
  });
}

// Leaves the limits and characters in place and turns off both directions.
int32_t TSioBaseDispatcher::SWFlowDisable() {
  return ChangeDCB([](TDCB& dcb) {
    dcb.fOutX = false;
    dcb.fInX = false;
  });
}

int32_t TSioBaseDispatcher::SWFlowState() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (!DCB.fInX && !DCB.fOutX) return 1;
  RefreshComStatus();
  // The case of both has to come first, or 8 would never be returned. Then 6 means that a received
  // XOFF holds the output, 7 that an XOFF was sent, and 2 that neither applies.
  if (ComStatus.xoffHold && ComStatus.xoffSent) return 8;
  if (ComStatus.xoffHold) return 6;
  if (ComStatus.xoffSent) return 7;
  return 2;
}

int32_t TSioBaseDispatcher::SWFlowChars(uint8_t OnChar, uint8_t OffChar) {
  return ChangeDCB([&](TDCB& dcb) {
    dcb.XonChar = OnChar;
    dcb.XoffChar = OffChar;
  });
}

// Rebuilds the option bits from the device's state, in the form that HWFlowOptions and
// SWFlowEnable take. RS-485 toggling is not reported as hfUseRTS. The outputs are filled from DCB
// even when the result is a failure.
int32_t TSioBaseDispatcher::GetFlowOptions(uint32_t& HWOpts, uint32_t& SWOpts, uint8_t& OnChar, uint8_t& OffChar) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  int32_t result = DeviceGetState(DCB);
  HWOpts = (DCB.fDtrControl == ps::kDtrControlHandshake ? hfUseDTR : 0) |
           (DCB.fRtsControl == ps::kRtsControlHandshake ? hfUseRTS : 0) | (DCB.fOutxDsrFlow ? hfRequireDSR : 0) |
           (DCB.fOutxCtsFlow ? hfRequireCTS : 0);
  SWOpts = (DCB.fOutX ? sfTransmitFlow : 0) | (DCB.fInX ? sfReceiveFlow : 0);
  OnChar = DCB.XonChar;
  OffChar = DCB.XoffChar;
  return result;
}

// ---- RS-485 ----

// Linux offers RS-485 direction control in the driver (the RTS toggle mode of HWFlowOptions);
// there is no base I/O address to ask for and the thread priorities stay as they are.
void TSioBaseDispatcher::SetRS485Mode(bool OnOff) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // Only sets the flag; the driver learns of toggle mode at the next HWFlowOptions.
  RS485Mode = OnOff;
}

void TSioBaseDispatcher::SetBaseAddress(uint16_t NewBaseAddress) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  BaseAddress = NewBaseAddress;
}

uint16_t TSioBaseDispatcher::GetBaseAddress() const { return BaseAddress; }

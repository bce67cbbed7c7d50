/*
 * Answers register reads and writes for the simulated controller and runs the remote transfer
 * behind them. The host writes file type, size and registers per block, then the start command;
 * for each block it sets the index and writes the data. The stop command checks that the blocks
 * are complete and puts the image into the context's storage. The result appears later, through a
 * delayed call, in the result register of that file type. Faults from the context can change what
 * reads show and which result is published.
 */
#include "tools/ctrlsim/sim/RegisterBank.h"

namespace ctrlsim {
namespace {

// Identification registers.
constexpr uint16_t kModel = 0xFDE8;       // 8 registers of text
constexpr uint16_t kFamily = 0xFDF0;      // 5 registers of text
constexpr uint16_t kToolVersion = 0xFF39;  // 4 registers

// Remote transfer register window.
constexpr uint16_t kFileType = 0xFF90;
constexpr uint16_t kSizeHigh = 0xFF91;
constexpr uint16_t kSizeLow = 0xFF92;
// The index has its low word at the lower address, while the size has its high word there.
constexpr uint16_t kIndexLow = 0xFF94;
constexpr uint16_t kIndexHigh = 0xFF95;
constexpr uint16_t kBlockData = 0xFF96;
constexpr uint16_t kCommand = 0xFF97;
constexpr uint16_t kPagesResult = 0xFF98;
constexpr uint16_t kProgramResult = 0xFF99;
constexpr uint16_t kUnlock = 0xFF9A;
constexpr uint16_t kDeviceStatus = 0xFF9B;
constexpr uint16_t kReboot = 0xFF9C;
constexpr uint16_t kRegistersPerBlock = 0xFF9D;

constexpr uint16_t kPagesType = 4;
constexpr uint16_t kProgramType = 2;
constexpr uint16_t kStart = 1;
constexpr uint16_t kStop = 2;
// A block's data takes the registers from kBlockData to the top of the address space: 0x10000 -
// 0xFF96 = 106.
constexpr uint16_t kMaxRegistersPerBlock = 0x10000 - kBlockData;
constexpr uint32_t kMaxImage = 16u << 20;

// Packs two characters into one register, the first in the high byte, with zeros past the end of
// the text: "ABC" gives 0x4142 at index 0 and 0x4300 at index 1.
uint16_t textRegister(const std::string& text, size_t index) {
  auto at = [&text](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0; };
  return static_cast<uint16_t>(at(2 * index) << 8 | at(2 * index + 1));
}

}  // namespace

RegisterBank::RegisterBank(Context& context) : context_(context), deviceStatus_(context.profile().deviceStatus) {}

uint16_t RegisterBank::identification(uint16_t address) const {
  const Identification& id = context_.profile().id;
  if (address >= kModel && address < kModel + 8) return textRegister(id.model, address - kModel);
  if (address >= kFamily && address < kFamily + 5) {
    if (!context_.faults().armed(FaultKind::NoFamily).empty()) return 0;
    return textRegister(id.family, address - kFamily);
  }
  if (address >= kToolVersion && address < kToolVersion + 4) return id.toolVersion[address - kToolVersion];
  switch (address) {
    case 0xFF30: return id.projectNumber;
    case 0xFF31: return id.projectVersion;
    case 0xFF32: return id.projectRevision;
    case 0xFF33: return id.firmwareCode;
    case 0xFF34: return id.firmwareVersion;
    case 0xFF35: return id.firmwareRevision;
    case 0xFF36: return id.projectCheck;
    case 0xFF37: return id.vendorId;
    case 0xFF38: return id.hardwareCode;
    case 0xFF3D: return id.projectLetters;
    case 0xFF41: return id.identCode;
    case 0xFF42: return id.serialNumber;
    case 0xFF43: return id.testResult;
    case 0xFF44: return id.hardwareVersion;
    case 0xFF45: return id.hardwareRevision;
    case 0xFF47: return id.firmwareBuild;
    case 0xFF4F: return id.protectionFlag;
    case 0xFF50: return static_cast<uint16_t>(id.password & 0xFFFF);
    case 0xFF51: return static_cast<uint16_t>(id.password >> 16);
    // Unassigned addresses read as 0 instead of failing, and so do those that only take writes,
    // such as kCommand and kBlockData.
    default: return 0;
  }
}

// A controller still checking the image shows 0 a while after the transfer.
uint16_t RegisterBank::resultRead(uint16_t result) const {
  return context_.faults().take(FaultKind::ResultLate, Channel::Modbus) ? 0 : result;
}

uint16_t RegisterBank::read(uint16_t address) const {
  switch (address) {
    case kFileType: return fileType_;
    case kSizeHigh: return static_cast<uint16_t>(size_ >> 16);
    case kSizeLow: return static_cast<uint16_t>(size_ & 0xFFFF);
    case kIndexLow: return static_cast<uint16_t>(blockIndex_ & 0xFFFF);
    case kIndexHigh: return static_cast<uint16_t>(blockIndex_ >> 16);
    case kPagesResult: return resultRead(pagesResult_);
    case kProgramResult: return resultRead(programResult_);
    case kDeviceStatus: {
      const std::vector<int> shown = context_.faults().armed(FaultKind::DeviceStatus);
      return shown.empty() ? deviceStatus_ : static_cast<uint16_t>(shown.front());
    }
    case kRegistersPerBlock: {
      // The fault alters only the number shown; blockData() goes on checking against the stored
      // one.
      bool mismatch = context_.faults().take(FaultKind::RegsMismatch, Channel::Modbus).has_value();
      return static_cast<uint16_t>(registersPerBlock_ + (mismatch ? 1 : 0));
    }
    default: return identification(address);
  }
}

RegisterBank::Verdict RegisterBank::write(uint16_t address, const std::vector<uint16_t>& values) {
  // Only a write that starts at kBlockData is a block. One that runs into it from a lower address
  // ends there with IllegalAddress.
  if (address == kBlockData) return blockData(values);
  for (size_t i = 0; i < values.size(); ++i) {
    Verdict verdict = writeOne(static_cast<uint16_t>(address + i), values[i]);
    // The values before the refused one have taken effect already and stay.
    if (verdict != Verdict::Ok) return verdict;
  }
  return Verdict::Ok;
}

RegisterBank::Verdict RegisterBank::writeOne(uint16_t address, uint16_t value) {
  switch (address) {
    case kFileType:
      if (value != kPagesType && value != kProgramType) return Verdict::IllegalValue;
      fileType_ = value;
      return Verdict::Ok;
    // Each half replaces only its own 16 bits, so the two may come in either order: 0x0001 high
    // and 0x86A0 low make 100000.
    case kSizeHigh: size_ = (size_ & 0xFFFF) | uint32_t{value} << 16; return Verdict::Ok;
    case kSizeLow: size_ = (size_ & 0xFFFF0000) | value; return Verdict::Ok;
    case kIndexLow: blockIndex_ = (blockIndex_ & 0xFFFF0000) | value; return Verdict::Ok;
    case kIndexHigh: blockIndex_ = (blockIndex_ & 0xFFFF) | uint32_t{value} << 16; return Verdict::Ok;
    case kCommand: return command(value);
    case kRegistersPerBlock:
      if (value == 0 || value > kMaxRegistersPerBlock) return Verdict::IllegalValue;
      registersPerBlock_ = value;
      return Verdict::Ok;
    case kUnlock:
      if (value != context_.profile().unlockValue) return Verdict::IllegalValue;
      deviceStatus_ = 0;
      context_.transcript().note("parameters unlocked");
      return Verdict::Ok;
    case kReboot:
      if (value != context_.profile().rebootValue) return Verdict::IllegalValue;
      context_.transcript().note("reboot requested");
      context_.after(0, [this] { context_.restart(context_.profile().rebootMs, nullptr); });
      return Verdict::Ok;
    default: return Verdict::IllegalAddress;
  }
}

RegisterBank::Verdict RegisterBank::command(uint16_t value) {
  if (value == kStart) return startTransfer();
  if (value == kStop) return stopTransfer();
  return Verdict::IllegalValue;
}

RegisterBank::Verdict RegisterBank::startTransfer() {
  // Type and block length are 0 until the host has written them. Refusing a zero length here also
  // keeps stopTransfer() from dividing by zero. A size of 0 passes and needs no blocks.
  if (fileType_ == 0 || registersPerBlock_ == 0 || size_ > kMaxImage) return Verdict::IllegalValue;
  transferring_ = true;
  image_.clear();
  blocks_.clear();
  // A controller may keep its last result until it has checked the next image.
  if (context_.faults().armed(FaultKind::ResultKept).empty()) (fileType_ == kPagesType ? pagesResult_ : programResult_) = 0;
  context_.transcript().note("remote transfer of type " + std::to_string(fileType_) + ", " + std::to_string(size_) + " bytes");
  return Verdict::Ok;
}

RegisterBank::Verdict RegisterBank::blockData(const std::vector<uint16_t>& values) {
  size_t blockBytes = 2u * registersPerBlock_;
  // Every block must be full, the last one too: with 100 bytes and 32 registers per block, blocks
  // 0 and 1 are taken and block 2 is refused, as it would start at byte 128. The product is formed
  // in 64 bits because the index can be any 32-bit number.
  if (!transferring_ || values.size() != registersPerBlock_ || uint64_t{blockIndex_} * blockBytes >= size_)
    return Verdict::IllegalValue;
  // A repeated block is reported but still overwrites the earlier data; the set counts it once for
  // stopTransfer().
  if (!blocks_.insert(blockIndex_).second) context_.duplicate("remote block " + std::to_string(blockIndex_));
  size_t offset = size_t{blockIndex_} * blockBytes;
  // Blocks may come in any order; a gap left by a later block holds 0xFF until its own block
  // arrives.
  if (image_.size() < offset + blockBytes) image_.resize(offset + blockBytes, 0xFF);
  for (size_t i = 0; i < values.size(); ++i) {
    image_[offset + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
    image_[offset + 2 * i + 1] = static_cast<uint8_t>(values[i] & 0xFF);
  }
  return Verdict::Ok;
}

RegisterBank::Verdict RegisterBank::stopTransfer() {
  if (!transferring_) return Verdict::IllegalValue;
  transferring_ = false;
  size_t blockBytes = 2u * registersPerBlock_;
  // Rounds up, so that a partly used last block counts: 100 bytes in blocks of 64 need (100 + 63)
  // / 64 = 2.
  size_t needed = (size_ + blockBytes - 1) / blockBytes;
  if (blocks_.size() != needed) {
    context_.transcript().note("remote transfer stopped with " + std::to_string(blocks_.size()) + " of " + std::to_string(needed) + " blocks");
    // The stop itself succeeds, but storage keeps its old content and no result is scheduled. The
    // host has to start again.
    return Verdict::Ok;
  }
  // Cuts off the filler of the last block, in the example from 128 bytes to 100.
  image_.resize(size_);
  Storage& storage = context_.storage();
  (fileType_ == kPagesType ? storage.pages : storage.program) = image_;
  if (fileType_ == kProgramType) deviceStatus_ = 1;  // a new program locks the parameters
  context_.transcript().note("remote transfer complete");
  // The type is copied because the host may write another one before the delay is over.
  uint16_t type = fileType_;
  context_.after(context_.profile().resultDelayMs, [this, type] { publishResult(type); });
  return Verdict::Ok;
}

void RegisterBank::publishResult(uint16_t fileType) {
  // A value from the fault goes before the profile's, and it is asked for when the delay ends, not
  // at the stop.
  uint16_t result = static_cast<uint16_t>(context_.faults().take(FaultKind::RemoteResult, Channel::Modbus).value_or(context_.profile().remoteResult));
  (fileType == kPagesType ? pagesResult_ : programResult_) = result;
}

// File type, size, index, block length and device status stay, so parameters locked by a new
// program are still locked afterwards.
void RegisterBank::reset() {
  transferring_ = false;
  image_.clear();
  blocks_.clear();
  pagesResult_ = 0;
  programResult_ = 0;
}

}  // namespace ctrlsim

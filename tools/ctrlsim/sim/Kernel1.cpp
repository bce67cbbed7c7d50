#include "tools/ctrlsim/sim/Kernel1.h"

#include <algorithm>
#include <utility>

#include "tools/ctrlsim/sim/Checksums.h"

namespace ctrlsim {
namespace {

constexpr uint8_t kHello = 0xE8;
constexpr uint8_t kBlankCheck = 0x48;
constexpr uint8_t kErase = 0x38;
constexpr uint8_t kKernel1Write = 0x08;
constexpr uint8_t kRead = 0x28;
constexpr uint8_t kYes = 0x31;
constexpr uint8_t kNotBlank = 0x34;
constexpr size_t kBlock = 512;
constexpr size_t kBlockWithCrc = kBlock + 2;
// How long the data of a block the kernel said yes to may keep the kernel waiting, counted from
// its yes (which may itself go out late): a host on a loaded machine can be held back a good
// while between the yes and the data, and data taken for commands would be obeyed (a 0x38 among
// them erases the flash). --fault data-wait sets a shorter wait, --fault wait-from-command counts
// it from the command.
constexpr uint64_t kAnnouncedBlockWaitMs = 1000;

bool isCommand(uint8_t byte) {
  return byte == kHello || byte == kBlankCheck || byte == kErase || byte == kKernel1Write || byte == kRead;
}

void appendCrc(bVect& bytes, uint16_t crc) {
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
}

}  // namespace

void Kernel1::receive(uint8_t byte) {
  if (erasing_) {
    takenDuringErase_.push_back(byte);
    return;
  }
  if (receivingBlock_) {
    frame_.push_back(byte);
    if (frame_.size() == kBlockWithCrc) programBlock();
    return;
  }
  if (frame_.empty() && !isCommand(byte)) {
    context_.transcript().note("kernel ignores byte " + std::to_string(byte));
    return;
  }
  frame_.push_back(byte);
  if (frame_[0] == kHello || frame_.size() == 4) command();
}

void Kernel1::command() {
  uint32_t address = frame_.size() == 4 ? frame_[1] | frame_[2] << 8 | frame_[3] << 16 : 0;
  uint8_t code = frame_[0];
  frame_.clear();
  switch (code) {
    case kHello: yes(); break;
    case kBlankCheck: blankCheck(); break;
    case kErase: erase(); break;
    case kKernel1Write: acceptWrite(address); break;
    default: readBlock(address); break;
  }
}

void Kernel1::blankCheck() {
  bool blank = context_.flash().isBlank() && !context_.faults().take(FaultKind::NotBlank, Channel::Kernel);
  context_.reply({blank ? kYes : kNotBlank}, Channel::Kernel);
}

void Kernel1::erase() {
  context_.transcript().note("kernel erases the flash");
  erasing_ = true;
  context_.after(context_.profile().eraseMs, [this] {
    context_.flash().eraseAll();
    yes();
    erasing_ = false;
    const bVect taken = std::exchange(takenDuringErase_, {});
    for (uint8_t byte : taken) receive(byte);
  });
}

void Kernel1::acceptWrite(uint32_t address) {
  if (!context_.flash().contains(address, kBlock)) {
    context_.transcript().note("kernel: write address " + std::to_string(address) + " outside the flash");
    return;
  }
  blockAddress_ = address;
  receivingBlock_ = true;
  blockWaitMs_ = static_cast<uint64_t>(context_.faults().take(FaultKind::DataWait, Channel::Kernel).value_or(kAnnouncedBlockWaitMs));
  blockWaitFromMs_.reset();
  if (context_.faults().take(FaultKind::WaitFromCommand, Channel::Kernel)) blockWaitFromMs_ = context_.nowMs();
  yes();
}

// A cell that did not take its charge: the lowest set bit of the first byte that has one stays
// set in the flash, which NOR programming cannot undo, so the read-back differs.
void Kernel1::dropOneBit(bVect& block) {
  auto byte = std::find_if(block.begin(), block.end(), [](uint8_t b) { return b != 0xFF; });
  if (byte == block.end()) return;
  uint8_t cleared = static_cast<uint8_t>(~*byte);
  *byte |= static_cast<uint8_t>(cleared & -cleared);
  context_.transcript().note("fault: flash differs at " + std::to_string(blockAddress_ + (byte - block.begin())));
}

void Kernel1::programBlock() {
  receivingBlock_ = false;
  bVect block = frame_;
  frame_.clear();
  uint16_t crc = crc16Xmodem(block.data(), kBlock);
  if (block[kBlock] != (crc >> 8) || block[kBlock + 1] != (crc & 0xFF)) {
    context_.transcript().note("kernel: block CRC error");
    return;
  }
  block.resize(kBlock);
  if (block == lastBlock_ && blockAddress_ == lastBlockAddress_) context_.duplicate("kernel block at " + std::to_string(blockAddress_));
  lastBlock_ = block;
  lastBlockAddress_ = blockAddress_;
  if (context_.faults().take(FaultKind::FlashDiffers, Channel::Kernel)) dropOneBit(block);
  if (!context_.flash().program(blockAddress_, block.data(), kBlock) && !uncheckedProgram()) {
    context_.transcript().note("kernel: programming failed at " + std::to_string(blockAddress_));
    return;
  }
  if (context_.faults().take(FaultKind::DropBlockAck, Channel::Kernel)) {
    context_.transcript().note("fault: block acknowledgement dropped");
    return;
  }
  yes();
}

// A kernel that never reads back what it programmed: cells that kept old bits go unnoticed.
bool Kernel1::uncheckedProgram() {
  if (!context_.faults().take(FaultKind::UncheckedProgram, Channel::Kernel)) return false;
  context_.transcript().note("fault: block at " + std::to_string(blockAddress_) + " keeps old bits, acknowledged");
  return true;
}

void Kernel1::readBlock(uint32_t address) {
  bVect data = context_.flash().read(address, kBlock);
  if (data.empty()) {
    context_.transcript().note("kernel: read address " + std::to_string(address) + " outside the flash");
    return;
  }
  uint16_t crc = crc16Xmodem(data.data(), kBlock);
  if (context_.faults().take(FaultKind::BadChecksum, Channel::Kernel)) crc ^= 0x0101;
  bVect reply{kYes};
  reply << data;
  appendCrc(reply, crc);
  if (!context_.faults().take(FaultKind::NoEndByte, Channel::Kernel)) reply.push_back(kYes);
  context_.reply(reply, Channel::Kernel);
}

void Kernel1::silence(uint64_t quietMs) {
  // A block whose data never comes is abandoned too, so that the host's next command is not taken
  // for block data.
  const bool awaitingData = receivingBlock_ && frame_.empty();
  const uint64_t waitedMs = awaitingData && blockWaitFromMs_ ? context_.nowMs() - *blockWaitFromMs_ : quietMs;
  const uint64_t patienceMs = awaitingData ? blockWaitMs_ : context_.profile().interByteTimeoutMs;
  if ((!frame_.empty() || receivingBlock_) && waitedMs >= patienceMs) {
    context_.transcript().note("kernel drops a partial frame of " + std::to_string(frame_.size()) + " bytes");
    frame_.clear();
    receivingBlock_ = false;
  }
}

}  // namespace ctrlsim

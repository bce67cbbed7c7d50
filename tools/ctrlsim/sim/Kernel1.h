#pragma once
// The RAM kernel of download mode 1: one-byte answers, 0x31 for yes.
//   E8             -> 31              hello
//   48 B0 B1 B2    -> 31 blank, 34 not blank
//   38 B0 B1 B2    -> 31              erase the flash
//   08 A0 A1 A2    -> 31, then 512 bytes + CRC-16/XMODEM (high first) -> 31   program a block
//   28 A0 A1 A2    -> 31, 512 bytes, CRC high, CRC low, 31                     read a block
#include <optional>

#include "tools/ctrlsim/sim/Context.h"

namespace ctrlsim {

class Kernel1 : public Protocol {
 public:
  explicit Kernel1(Context& context) : context_(context) {}
  void receive(uint8_t byte) override;
  void silence(uint64_t quietMs) override;

 private:
  void command();
  void blankCheck();
  void erase();
  void acceptWrite(uint32_t address);
  void programBlock();
  void dropOneBit(bVect& block);
  bool uncheckedProgram();
  void readBlock(uint32_t address);
  void yes() { context_.reply({0x31}, Channel::Kernel); }

  Context& context_;
  bVect frame_;
  bool receivingBlock_ = false;
  uint64_t blockWaitMs_ = 0;
  // When the wait for the data began, for a kernel that counts it from the write command; what
  // happens to its yes on the way (held, late) then costs the host that much of it.
  std::optional<uint64_t> blockWaitFromMs_;
  // What comes during an erase waits for it: the kernel answers in the order it took the frames.
  bool erasing_ = false;
  bVect takenDuringErase_;
  uint32_t blockAddress_ = 0;
  // The last block programmed and where: the same data again at another address is no resend.
  uint32_t lastBlockAddress_ = 0;
  bVect lastBlock_;
};

}  // namespace ctrlsim

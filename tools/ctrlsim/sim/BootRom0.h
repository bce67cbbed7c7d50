#pragma once
// The boot ROM of download mode 0: synchronisation 0x18 (answer 0x11), load frames
// 00 AH AL LH LL data sum8 into RAM (answer 0x01), and the jump 40 00 00 00 00 to what it loaded.
#include "tools/ctrlsim/sim/Context.h"

namespace ctrlsim {

class BootRom0 : public Protocol {
 public:
  explicit BootRom0(Context& context) : context_(context) {}
  void receive(uint8_t byte) override;
  void silence(uint64_t quietMs) override;

 private:
  size_t loadLength() const;
  size_t expectedLength() const;
  void load();
  void jump();

  Context& context_;
  bVect frame_;
  bVect lastLoad_;
};

}  // namespace ctrlsim

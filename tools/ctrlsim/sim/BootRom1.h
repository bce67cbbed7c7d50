#pragma once
// The boot ROM of download mode 1. Every frame is answered with one byte; CS is 255 minus the
// folded byte sum of the bytes it covers.
//   00 55 66 77 88                        -> 46   connection (first, always)
//   00 55 87 00 CS(87 00)                 -> 69   calibrate off
//   90 00 00 FF 01 CS                     -> 69   check flash security
//   12 AL AH 00 LL CS1 data CS2           -> 69   load LL bytes (00: 256) into RAM
//   9F RL RH 00 CS                        -> 69   run what was loaded
#include "tools/ctrlsim/sim/Context.h"

namespace ctrlsim {

class BootRom1 : public Protocol {
 public:
  explicit BootRom1(Context& context) : context_(context) {}
  void receive(uint8_t byte) override;
  void silence(uint64_t quietMs) override;

 private:
  size_t expectedLength() const;
  void execute();
  bool checksumAt(size_t position, size_t from) const;
  void connect();
  void load();
  void acknowledge() { context_.reply({0x69}, Channel::Boot); }

  Context& context_;
  bVect frame_;
  bVect lastLoad_;
  bool connected_ = false;
};

}  // namespace ctrlsim

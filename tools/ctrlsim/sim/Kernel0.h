#pragma once
// The RAM kernel of download mode 0. Commands end with a three-byte trailer derived from their
// CRC-16/MODBUS; replies echo the command and end with a rotate-and-XOR checksum, low byte first.
//   FE trailer                      -> FE unit cs          (the transfer unit)
//   EF base(3) trailer              -> EF 00 status cs     (erase the chip)
//   ED addr(3) len(2) data trailer  -> ED status cs        (program flash)
#include "tools/ctrlsim/sim/Context.h"

namespace ctrlsim {

class Kernel0 : public Protocol {
 public:
  explicit Kernel0(Context& context) : context_(context) {}
  void receive(uint8_t byte) override;
  void silence(uint64_t quietMs) override;

 private:
  size_t expectedLength() const;
  bool trailerValid() const;
  void execute();
  void transferUnit();
  void eraseChip();
  void write();
  uint8_t status(bool ok);
  void answer(bVect body, size_t checksumFrom);

  Context& context_;
  bVect frame_;
  bVect lastWrite_;
};

}  // namespace ctrlsim

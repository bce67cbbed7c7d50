#pragma once
// The controller's holding registers: identification (0xFDE8..0xFF51, read only) and the remote
// transfer register window (0xFF90..0xFF9D) with what the firmware does on each write.
#include <cstdint>
#include <set>
#include <vector>

#include "tools/ctrlsim/sim/Context.h"

namespace ctrlsim {

class RegisterBank {
 public:
  enum class Verdict { Ok, IllegalAddress, IllegalValue };

  // The address space libmodbus maps: identification up to the top of the window's block data.
  static constexpr uint16_t kFirst = 0xFDE8;
  static constexpr int kCount = 0x10000 - kFirst;

  explicit RegisterBank(Context& context);
  uint16_t read(uint16_t address) const;
  // One value for function 0x06, several for 0x10.
  Verdict write(uint16_t address, const std::vector<uint16_t>& values);
  // A restart forgets a transfer under way and its results.
  void reset();

 private:
  uint16_t identification(uint16_t address) const;
  uint16_t resultRead(uint16_t result) const;
  Verdict writeOne(uint16_t address, uint16_t value);
  Verdict command(uint16_t value);
  Verdict startTransfer();
  Verdict stopTransfer();
  Verdict blockData(const std::vector<uint16_t>& values);
  void publishResult(uint16_t fileType);

  Context& context_;
  uint16_t fileType_ = 0;
  uint32_t size_ = 0;
  uint32_t blockIndex_ = 0;
  uint16_t registersPerBlock_ = 0;
  bool transferring_ = false;
  bVect image_;
  std::set<uint32_t> blocks_;
  uint16_t pagesResult_ = 0;
  uint16_t programResult_ = 0;
  uint16_t deviceStatus_;
};

}  // namespace ctrlsim

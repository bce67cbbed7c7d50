#pragma once
// NOR flash as the controller's RAM kernels see it: erasing sets every byte to 0xFF, programming
// can only clear bits, and a program that would need to set a bit fails its verify.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/bVect.h"

namespace ctrlsim {

class Flash {
 public:
  // One physical range [start, end) of the flash address space.
  struct Range {
    uint32_t start;
    uint32_t end;
  };

  Flash(const std::vector<Range>& ranges, uint8_t fill);

  bool contains(uint32_t address, size_t length) const;
  // Clears bits; false when the range is outside the flash or a cell still differs afterwards.
  bool program(uint32_t address, const uint8_t* data, size_t length);
  void eraseAll();
  bool isBlank() const;
  // The bytes of [address, address + length); empty when the range is outside the flash.
  bVect read(uint32_t address, size_t length) const;

 private:
  struct Bank {
    Range range;
    bVect cells;
  };
  Bank* bankFor(uint32_t address, size_t length);
  const Bank* bankFor(uint32_t address, size_t length) const;

  std::vector<Bank> banks_;
};

}  // namespace ctrlsim

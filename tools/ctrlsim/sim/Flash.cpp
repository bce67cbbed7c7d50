/*
 * Keeps flash contents in memory as one bank of cells per range, filled at first with the byte the
 * caller gives. Programming, reading and the containment test share bankFor, which accepts a span
 * only when a single bank holds all of it, so a span crossing from one range into an adjacent one
 * is refused. Erase and blank check cover all banks.
 */
#include "tools/ctrlsim/sim/Flash.h"

#include <algorithm>

namespace ctrlsim {

Flash::Flash(const std::vector<Range>& ranges, uint8_t fill) {
  for (const Range& range : ranges) banks_.push_back({range, bVect(range.end - range.start, fill)});
}

const Flash::Bank* Flash::bankFor(uint32_t address, size_t length) const {
  for (const Bank& bank : banks_) {
    // The 64-bit sum cannot wrap: 0xFFFFFFF0 + 0x20 gives 0x100000010, beyond any bank's end,
    // instead of 0x10.
    uint64_t end = uint64_t{address} + length;
    if (address >= bank.range.start && end <= bank.range.end) return &bank;
  }
  return nullptr;
}

Flash::Bank* Flash::bankFor(uint32_t address, size_t length) {
  return const_cast<Bank*>(static_cast<const Flash*>(this)->bankFor(address, length));
}

bool Flash::contains(uint32_t address, size_t length) const { return bankFor(address, length) != nullptr; }

bool Flash::program(uint32_t address, const uint8_t* data, size_t length) {
  Bank* bank = bankFor(address, length);
  if (!bank) return false;
  uint8_t* cells = bank->cells.data() + (address - bank->range.start);
  bool verified = true;
  for (size_t i = 0; i < length; ++i) {
    // Old 0xF0 programmed with 0x3C leaves 0x30, so the result turns false, yet the remaining
    // bytes are still programmed.
    cells[i] &= data[i];
    verified = verified && cells[i] == data[i];
  }
  return verified;
}

void Flash::eraseAll() {
  for (Bank& bank : banks_) std::fill(bank.cells.begin(), bank.cells.end(), 0xFF);
}

bool Flash::isBlank() const {
  return std::all_of(banks_.begin(), banks_.end(), [](const Bank& bank) {
    return std::all_of(bank.cells.begin(), bank.cells.end(), [](uint8_t cell) { return cell == 0xFF; });
  });
}

bVect Flash::read(uint32_t address, size_t length) const {
  const Bank* bank = bankFor(address, length);
  if (!bank) return {};
  auto first = bank->cells.begin() + (address - bank->range.start);
  return bVect(first, first + static_cast<long>(length));
}

}  // namespace ctrlsim

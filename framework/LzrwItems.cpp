#include "framework/LzrwItems.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace Varnu::lzrw {

namespace {

constexpr unsigned kItemsPerGroup = 16;
constexpr uint32_t kControlWordSize = 2;
constexpr uint32_t kMinCopy = 3;
constexpr uint32_t kMaxCopy = 16;
constexpr uint32_t kMaxDistance = 4095;
// 16 items consume at most 256 bytes: with that much input left, a pass of 16 needs no end
// check; below it a pass makes one item.
constexpr uint32_t kFullPassInput = 256;

constexpr uint32_t kHashSize = 4096;
constexpr uint32_t kNoPosition = UINT32_MAX;
using HashTable = std::array<uint32_t, kHashSize>;

// Words are compared by their bytes in memory order.
static_assert(std::endian::native == std::endian::little);

template <typename Word>
Word load(const unsigned char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

uint32_t hashAt(const unsigned char* at) {
  const uint32_t mixed = ((((uint32_t{at[0]} << 4) ^ at[1]) << 4) ^ at[2]);
  return ((40543 * mixed) >> 4) & (kHashSize - 1);
}

class ItemWriter {
 public:
  explicit ItemWriter(unsigned char* payload) : out(payload) {}

  uint32_t size() const { return end; }

  void literal(unsigned char byte) {
    out[end++] = byte;
    control >>= 1;
    ++items;
  }

  void copy(uint32_t distance, uint32_t length) {
    out[end++] = static_cast<unsigned char>(((distance >> 8) << 4) | (length - 1));
    out[end++] = static_cast<unsigned char>(distance & 0xFF);
    control = (control >> 1) | 0x8000;
    ++items;
  }

  // Each item's bit enters at bit 15, so a full group has its first item in bit 0.
  void endPass() {
    if (items < kItemsPerGroup) return;
    putControl(control);
    controlAt = end;
    end += kControlWordSize;
    items = 0;
    control = 0;
  }

  uint32_t finish() {
    putControl(control >> (kItemsPerGroup - items));
    if (items == 0) end = controlAt;
    return end;
  }

 private:
  void putControl(uint32_t value) {
    out[controlAt] = static_cast<unsigned char>(value & 0xFF);
    out[controlAt + 1] = static_cast<unsigned char>(value >> 8);
  }

  unsigned char* out;
  uint32_t controlAt = kMethodWordSize;
  uint32_t end = kMethodWordSize + kControlWordSize;
  uint32_t control = 0;
  unsigned items = 0;
};

// A word at a time: the first differing byte is the lowest one set in the difference. Both
// places have 16 bytes, as the caller guarantees from the later one on.
uint32_t matchLength(const unsigned char* earlier, const unsigned char* here) {
  for (uint32_t offset = 0; offset < kMaxCopy; offset += sizeof(uint64_t)) {
    const uint64_t difference = load<uint64_t>(earlier + offset) ^ load<uint64_t>(here + offset);
    if (difference != 0) return offset + static_cast<uint32_t>(std::countr_zero(difference)) / 8;
  }
  return kMaxCopy;
}

// The table holds earlier positions only, so a candidate's distance is at least 1.
bool startsMatch(const unsigned char* input, uint32_t candidate, uint32_t position) {
  constexpr uint32_t kShortestCopyBytes = (uint32_t{1} << (8 * kMinCopy)) - 1;
  return candidate != kNoPosition && position - candidate <= kMaxDistance &&
         ((load<uint32_t>(input + candidate) ^ load<uint32_t>(input + position)) & kShortestCopyBytes) == 0;
}

// One probe of the table, which then remembers this position whatever the probe found. The
// caller guarantees 16 input bytes from position on. Returns the input bytes consumed.
uint32_t writeItem(const unsigned char* input, uint32_t position, HashTable& table,
                   ItemWriter& writer) {
  uint32_t& entry = table[hashAt(input + position)];
  const uint32_t candidate = entry;
  entry = position;
  if (!startsMatch(input, candidate, position)) {
    writer.literal(input[position]);
    return 1;
  }
  const uint32_t length = matchLength(input + candidate, input + position);
  writer.copy(position - candidate, length);
  return length;
}

// Inside a group that has room for the widest case, a copy and a run of literals write 16 bytes
// whatever their length (two words are cheaper than a byte loop, and the bytes past the item are
// written again by the items that follow), and a run of literals reads 16.
constexpr size_t kWideAccess = 16;
// A group of 16 items reads at most 32 bytes and writes at most 16 * 16.
constexpr size_t kGroupInput = kItemsPerGroup * 2 + kWideAccess;
constexpr size_t kGroupOutput = kItemsPerGroup * kMaxCopy + kWideAccess;

void copyWord(unsigned char* to, const unsigned char* from, uint64_t key) {
  const uint64_t word = load<uint64_t>(from) ^ key;
  std::memcpy(to, &word, sizeof word);
}

class Expander {
 public:
  Expander(const unsigned char* payload, uint32_t payloadSize, unsigned char key, std::span<unsigned char> output)
      : in(payload + kMethodWordSize), inEnd(payload + payloadSize), xorKey(key), wordKey(0x0101010101010101u * key),
        begin(output.data()), out(output.data()), end(output.data() + output.size()) {}

  bool run() {
    while (in != inEnd) {
      if (itemsLeft == 0) {
        if (!readControl()) return false;
        if (wholeGroupFits() && !wholeGroup()) return false;
      } else if (!(nextIsCopy() ? checkedCopy() : checkedLiteral())) {
        return false;
      }
    }
    return out == end;
  }

 private:
  unsigned char byte() { return *in++ ^ xorKey; }
  size_t inputLeft() const { return static_cast<size_t>(inEnd - in); }
  size_t outputLeft() const { return static_cast<size_t>(end - out); }
  size_t written() const { return static_cast<size_t>(out - begin); }

  bool readControl() {
    if (inputLeft() < kControlWordSize) return false;
    control = byte();
    control |= uint32_t{byte()} << 8;
    itemsLeft = kItemsPerGroup;
    return true;
  }

  bool nextIsCopy() {
    const bool isCopy = control & 1;
    control >>= 1;
    --itemsLeft;
    return isCopy;
  }

  bool wholeGroupFits() const { return inputLeft() >= kGroupInput && outputLeft() >= kGroupOutput; }

  // Only the copies' distances need a check here; the literals between two copies go as one run.
  bool wholeGroup() {
    while (itemsLeft > 0) {
      const unsigned literals = std::min<unsigned>(static_cast<unsigned>(std::countr_zero(control)), itemsLeft);
      if (literals > 0) {
        copyWord(out, in, wordKey);
        copyWord(out + sizeof(uint64_t), in + sizeof(uint64_t), wordKey);
        in += literals;
        out += literals;
        control >>= literals;
        itemsLeft -= literals;
      } else {
        nextIsCopy();
        if (!wideCopy()) return false;
      }
    }
    return true;
  }

  bool checkedLiteral() {
    if (out == end) return false;
    *out++ = byte();
    return true;
  }

  bool checkedCopy() {
    if (inputLeft() < 2) return false;
    const auto [distance, length] = readCopy();
    if (distance > written() || length > outputLeft()) return false;
    nearCopy(distance, length);
    out += length;
    return true;
  }

  // As checkedCopy, in a group with room for 16 bytes.
  bool wideCopy() {
    const auto [distance, length] = readCopy();
    if (distance > written()) return false;
    if (distance >= kWideAccess) {
      std::memcpy(out, out - distance, kWideAccess);
    } else if (distance >= sizeof(uint64_t)) {
      copyWord(out, out - distance, 0);
      copyWord(out + sizeof(uint64_t), out + sizeof(uint64_t) - distance, 0);
    } else {
      nearCopy(distance, length);
    }
    out += length;
    return true;
  }

  std::pair<size_t, size_t> readCopy() {
    const unsigned char b0 = byte();
    const unsigned char b1 = byte();
    return {size_t{b0} >> 4 << 8 | b1, (b0 & 0x0Fu) + 1};
  }

  // Byte by byte and forwards, so a distance shorter than the length repeats the last bytes.
  // Distance 0 repeats the byte under the cursor, which the format's reader always found still
  // zero (here a wide write may have been there before).
  void nearCopy(size_t distance, size_t length) {
    if (distance == 0) {
      std::memset(out, 0, length);
      return;
    }
    const unsigned char* from = out - distance;
    for (size_t i = 0; i < length; ++i) out[i] = from[i];
  }

  const unsigned char* in;
  const unsigned char* const inEnd;
  const unsigned char xorKey;
  const uint64_t wordKey;
  const unsigned char* const begin;
  unsigned char* out;
  unsigned char* const end;
  uint32_t control = 0;
  unsigned itemsLeft = 0;
};

}  // namespace

std::optional<uint32_t> compressItems(const unsigned char* input, uint32_t count,
                                      unsigned char* payload) {
  // Cleared for every call, so the container is a function of the input alone.
  HashTable table;
  table.fill(kNoPosition);
  ItemWriter writer(payload);
  uint32_t position = 0;
  for (;;) {
    if (writer.size() > count) return std::nullopt;
    const uint32_t remaining = count - position;
    if (remaining == 0) break;
    if (remaining < kMaxCopy) {  // too short to measure a match: the tail goes out as literals
      writer.literal(input[position++]);
    } else {
      const unsigned items = remaining < kFullPassInput ? 1 : kItemsPerGroup;
      for (unsigned item = 0; item < items; ++item)
        position += writeItem(input, position, table, writer);
    }
    writer.endPass();
  }
  return writer.finish();
}

bool expandItems(const unsigned char* payload, uint32_t payloadSize, unsigned char key,
                 std::span<unsigned char> output) {
  return Expander(payload, payloadSize, key, output).run();
}

}  // namespace Varnu::lzrw

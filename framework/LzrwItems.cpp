#include "framework/LzrwItems.h"

#include <array>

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

uint32_t matchLength(const unsigned char* earlier, const unsigned char* here) {
  uint32_t length = kMinCopy;
  while (length < kMaxCopy && earlier[length] == here[length]) ++length;
  return length;
}

// The table holds earlier positions only, so a candidate's distance is at least 1.
bool startsMatch(const unsigned char* input, uint32_t candidate, uint32_t position) {
  return candidate != kNoPosition && position - candidate <= kMaxDistance &&
         input[candidate] == input[position] && input[candidate + 1] == input[position + 1] &&
         input[candidate + 2] == input[position + 2];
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

class ItemReader {
 public:
  ItemReader(const unsigned char* payload, uint32_t payloadSize, unsigned char key)
      : in(payload), size(payloadSize), xorKey(key) {}

  bool atEnd() const { return at == size; }
  bool has(uint32_t count) const { return size - at >= count; }
  unsigned char byte() { return in[at++] ^ xorKey; }

 private:
  const unsigned char* in;
  uint32_t size;
  unsigned char xorKey;
  uint32_t at = kMethodWordSize;
};

class Expander {
 public:
  Expander(ItemReader& reader, std::span<unsigned char> output) : in(reader), out(output) {}

  bool run() {
    while (!in.atEnd()) {
      if (itemsLeft == 0) {
        if (!readControl()) return false;
      } else if (!(nextIsCopy() ? copy() : literal())) {
        return false;
      }
    }
    return written == out.size();
  }

 private:
  bool readControl() {
    if (!in.has(kControlWordSize)) return false;
    control = in.byte();
    control |= uint32_t{in.byte()} << 8;
    itemsLeft = kItemsPerGroup;
    return true;
  }

  bool nextIsCopy() {
    const bool isCopy = control & 1;
    control >>= 1;
    --itemsLeft;
    return isCopy;
  }

  bool literal() {
    if (written == out.size()) return false;
    out[written++] = in.byte();
    return true;
  }

  // Byte by byte and forwards, so a distance shorter than the length repeats the last bytes.
  // Distance 0 repeats the still-zero byte under the cursor, as the format's reader always did.
  bool copy() {
    if (!in.has(2)) return false;
    const unsigned char b0 = in.byte();
    const unsigned char b1 = in.byte();
    const size_t distance = size_t{b0} >> 4 << 8 | b1;
    const size_t length = (b0 & 0x0Fu) + 1;
    if (distance > written || length > out.size() - written) return false;
    unsigned char* to = out.data() + written;
    const unsigned char* from = to - distance;
    for (size_t i = 0; i < length; ++i) to[i] = from[i];
    written += length;
    return true;
  }

  ItemReader& in;
  std::span<unsigned char> out;
  size_t written = 0;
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
  ItemReader reader(payload, payloadSize, key);
  return Expander(reader, output).run();
}

}  // namespace Varnu::lzrw

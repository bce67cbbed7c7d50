// The settings container against arbitrary bytes: the reader either accepts them or leaves the
// buffer exactly as it was, and whatever is compressed comes back unchanged.
#include <cstdint>
#include <cstdlib>

#include "framework/Lzrw.h"

namespace {

constexpr size_t kHeaderSize = 21;
constexpr size_t kStoredCrcAt = 5;
constexpr size_t kPayloadSizeAt = 9;

Varnu::Lzrw holding(const bVect& bytes) {
  Varnu::Lzrw buffer;
  static_cast<bVect&>(buffer) = bytes;
  return buffer;
}

void checkReader(const bVect& bytes) {
  Varnu::Lzrw buffer = holding(bytes);
  if (!buffer.decompress() && static_cast<const bVect&>(buffer) != bytes) std::abort();
}

// Random bytes seldom carry the right payload CRC, so the reader would stop there: a second
// copy gets the CRC its payload needs, which lets mutations reach the item expander.
void checkReaderPastTheCrc(bVect bytes) {
  if (bytes.size() < kHeaderSize) return;
  const unsigned char* field = bytes.data() + kPayloadSizeAt;
  const uint32_t payloadSize = field[0] | field[1] << 8 | field[2] << 16 | uint32_t{field[3]} << 24;
  if (payloadSize > bytes.size() - kHeaderSize) return;
  const uint32_t crc = crc32(bytes.data() + kHeaderSize, payloadSize, 0xFFFFFFFF);
  for (int i = 0; i < 4; ++i) bytes[kStoredCrcAt + i] = static_cast<unsigned char>(crc >> (8 * i));
  checkReader(bytes);
}

void checkRoundTrip(const bVect& bytes) {
  Varnu::Lzrw buffer = holding(bytes);
  buffer.compress(false);
  if (!buffer.decompress() || static_cast<const bVect&>(buffer) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bVect bytes(data, data + size);
  checkReader(bytes);
  checkReaderPastTheCrc(bytes);
  checkRoundTrip(bytes);
  return 0;
}

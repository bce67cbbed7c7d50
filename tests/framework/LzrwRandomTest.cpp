// Random inputs and random item streams must give exactly what the byte-at-a-time coder gave:
// the digests below were taken from it, before the coder worked a word at a time.
#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "LzrwBuffers.h"
#include "framework/LzrwItems.h"

namespace {

namespace lzrw = Varnu::lzrw;

// Knuth's 64-bit linear congruential generator, defined here so that the inputs never change.
class Random {
 public:
  explicit Random(uint64_t seed) : state(seed) {}
  uint32_t next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t below(uint32_t bound) { return next() % bound; }

 private:
  uint64_t state;
};

// Noise, runs, a few letters, and repeats from every distance a copy reaches and beyond it.
bVect randomInput(Random& random, size_t size) {
  bVect bytes;
  while (bytes.size() < size) {
    const uint32_t count = 1 + random.below(40);
    switch (random.below(4)) {
      case 0:
        for (uint32_t i = 0; i < count % 8; ++i) bytes.push_back(static_cast<unsigned char>(random.next()));
        break;
      case 1: bytes.insert(bytes.end(), count, static_cast<unsigned char>(random.next())); break;
      case 2:
        for (uint32_t i = 0; i < count; ++i) bytes.push_back("=[]\r\nab"[random.below(7)]);
        break;
      default:
        if (bytes.empty()) break;
        const size_t from = bytes.size() - 1 - random.below(std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), 5000));
        for (uint32_t i = 0; i < count; ++i) bytes.push_back(bytes[from + i]);
    }
  }
  bytes.resize(size);
  return bytes;
}

uint32_t digest(uint32_t sum, const bVect& bytes) { return crc32(bytes.data(), static_cast<uint32_t>(bytes.size()), ~sum); }

struct Stream {
  bVect payload;
  size_t outputSize;
  unsigned char key;
};

// Groups of random control words, literals and copies. The copies reach back within what is
// written (distance 0 included), except in one stream of four where some reach too far; now and
// then the output size is one off.
Stream randomStream(Random& random) {
  Stream stream{{0, 0, 0, 0}, 0, static_cast<unsigned char>(random.below(2) != 0 ? 0xD4 : 0)};
  const uint32_t groups = 1 + random.below(40);
  const bool wild = random.below(4) == 0;
  for (uint32_t group = 0; group < groups; ++group) {
    const uint32_t control = random.next() & 0xFFFF;
    stream.payload.push_back(static_cast<unsigned char>(control & 0xFF));
    stream.payload.push_back(static_cast<unsigned char>(control >> 8));
    const uint32_t items = group + 1 == groups ? random.below(17) : 16;
    for (uint32_t item = 0; item < items; ++item) {
      if ((control >> item & 1) == 0) {
        stream.payload.push_back(static_cast<unsigned char>(random.next()));
        ++stream.outputSize;
        continue;
      }
      const uint32_t reach = std::min<uint32_t>(static_cast<uint32_t>(stream.outputSize), 4095);
      const uint32_t distance = wild && random.below(16) == 0 ? random.below(4096) : random.below(reach + 1);
      const uint32_t length = 1 + random.below(16);
      stream.payload.push_back(static_cast<unsigned char>((distance >> 8) << 4 | (length - 1)));
      stream.payload.push_back(static_cast<unsigned char>(distance & 0xFF));
      stream.outputSize += length;
    }
  }
  if (random.below(10) == 0) {
    stream.outputSize = random.below(2) != 0 ? stream.outputSize + 1 : stream.outputSize - std::min<size_t>(stream.outputSize, 1);
  }
  for (size_t i = lzrw::kMethodWordSize; i < stream.payload.size(); ++i) stream.payload[i] ^= stream.key;
  return stream;
}

}  // namespace

TEST(LzrwRandom, ContainersAreThoseTheByteCoderMade) {
  Random random(2026);
  uint32_t sum = 0;
  size_t total = 0;
  for (int i = 0; i < 64; ++i) {
    const bVect input = randomInput(random, random.below(i % 8 == 0 ? 70000 : 600));
    const bVect container = lzrwtest::compressed(input);
    sum = digest(sum, container);
    total += container.size();
    Varnu::Lzrw buffer = lzrwtest::holding(container);
    ASSERT_TRUE(buffer.decompress()) << i;
    ASSERT_EQ(static_cast<const bVect&>(buffer), input) << i;
  }
  EXPECT_EQ(total, 175321u);
  EXPECT_EQ(sum, 451512815u);
}

TEST(LzrwRandom, ItemStreamsExpandAsTheByteCoderExpandedThem) {
  Random random(14);
  uint32_t sum = 0;
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    const Stream stream = randomStream(random);
    bVect output(stream.outputSize);
    const bool expanded = lzrw::expandItems(stream.payload.data(), static_cast<uint32_t>(stream.payload.size()),
                                            stream.key, output);
    if (!expanded) continue;
    ++accepted;
    sum = digest(sum, output);
  }
  EXPECT_EQ(accepted, 2048);
  EXPECT_EQ(sum, 4270982370u);
}

// What the encoder writes, byte for byte, and that every input comes back.
#include "framework/Lzrw.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "LzrwBuffers.h"
#include "tools/bench/IniText.h"

namespace {

using lzrwtest::bytesOf;
using lzrwtest::compressed;
using lzrwtest::holding;
using Varnu::Lzrw;

// Reads a little-endian header field: the payload length is at 9, the plain CRC at 13 and the
// plain length at 17. The top byte is widened first, since shifting a promoted int by 24 could run
// into its sign bit.
uint32_t field(const bVect& container, size_t at) {
  return container[at] | container[at + 1] << 8 | container[at + 2] << 16 |
         uint32_t{container[at + 3]} << 24;
}

// The payload with the version-"1" scrambling taken off.
bVect plainPayload(const bVect& container) {
  // The header takes 21 bytes: four of signature, one of version and four 32-bit fields. The
  // container must be at least that long.
  bVect payload(container.begin() + 21, container.end());
  for (unsigned char& byte : payload) byte ^= 0xD4;
  return payload;
}

// Four symbols from a linear congruential generator: many matches, many hash collisions and
// many candidates further back than a copy can reach.
bVect fourLetters(size_t count) {
  bVect bytes;
  uint32_t seed = 1;
  for (size_t i = 0; i < count; ++i) {
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF;
    // The index runs from 0 to 4, so the space is drawn as well as the letters and the literal's
    // closing NUL is not. The first step gives 1103527590, whose upper part 16838 leaves 3, a 'T'.
    bytes.push_back("ACGT "[(seed >> 16) % 5]);
  }
  return bytes;
}

// The key number repeats after 37 lines and the value after 101, so a whole line would recur only
// after 3737, more than the 2000 made here. Matches are therefore plentiful but partial. The
// longest line, "Key36=Value100" with its line end, is 16 characters and fits the buffer.
bVect keyLines() {
  std::string text;
  char line[40];
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(line, sizeof line, "Key%d=Value%d\r\n", i % 37, i * 7 % 101);
    text += line;
  }
  return bytesOf(text);
}

}  // namespace

TEST(LzrwEncode, FortyEqualBytesGiveTheDocumentedContainer) {
  const bVect expected{0x4B, 0x51, 0x59, 0x56, 0x31, 0x06, 0x0E, 0xF1, 0xEE, 0x12,
                       0x00, 0x00, 0x00, 0x30, 0x8C, 0xE9, 0x2A, 0x28, 0x00, 0x00,
                       0x00, 0xD4, 0xD4, 0xD4, 0xD4, 0xD2, 0xD4, 0x95, 0xDB, 0xD5,
                       0xDB, 0xC4, 0x95, 0x95, 0x95, 0x95, 0x95, 0x95, 0x95};
  const bVect container = compressed(bVect(40, 0x41));
  EXPECT_EQ(container, expected);
  // Control word 0x0006 makes items 1 and 2 copies. One literal, 16 bytes from distance 1, 16 from
  // distance 16 and seven literals make 1 + 16 + 16 + 7 = 40 bytes.
  const bVect payload{0, 0, 0, 0, 0x06, 0x00, 0x41, 0x0F, 0x01, 0x0F, 0x10,
                      0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
  EXPECT_EQ(plainPayload(container), payload);
}

// Container size and CRC-32 of the whole container from an independent implementation of the
// encoder: passes of 16 items, collisions, and candidates out of reach all have to agree.
TEST(LzrwEncode, MatchesReferenceContainers) {
  // These figures pin the encoder's choice of matches, not just its correctness: a change that
  // still round-trips but picks other copies fails here. The shortest case gains nothing: 41 is 21
  // for the header, 4 for the method word and the 16 input bytes.
  struct Case {
    const char* name;
    bVect input;
    size_t size;
    uint32_t crc;
  };
  const Case cases[] = {
      {"four letters, 16", fourLetters(16), 41, 0x49F3066D},
      {"four letters, 300", fourLetters(300), 276, 0xD1D507E0},
      {"four letters, 20000", fourLetters(20000), 13231, 0xA7FB7D45},
      {"key lines", keyLines(), 9666, 0xACCFF5BA},
  };
  for (const Case& c : cases) {
    const bVect container = compressed(c.input);
    EXPECT_EQ(container.size(), c.size) << c.name;
    EXPECT_EQ(crc32(container.data(), container.size(), 0xFFFFFFFF), c.crc) << c.name;
  }
}

TEST(LzrwEncode, EmptyInputIsStored) {
  const bVect container = compressed({});
  // The header's 21 bytes plus a bare method word; the CRC of no bytes is 0.
  ASSERT_EQ(container.size(), 25u);
  EXPECT_EQ(field(container, 9), 4u);
  EXPECT_EQ(field(container, 13), 0u);
  EXPECT_EQ(field(container, 17), 0u);
  EXPECT_EQ(plainPayload(container), (bVect{1, 0, 0, 0}));
}

TEST(LzrwEncode, ByteOrderMarkCountsAsInput) {
  Lzrw buffer;
  // The mark is put in front before compressing, so it counts in the plain length and CRC: 21 + 4
  // + 3 = 28 bytes. Unpacking hands it back and does not strip it.
  buffer.compress(true);
  ASSERT_EQ(buffer.size(), 28u);
  EXPECT_EQ(field(buffer, 9), 7u);
  EXPECT_EQ(field(buffer, 17), 3u);
  ASSERT_TRUE(buffer.decompress());
  EXPECT_EQ(static_cast<bVect&>(buffer), (bVect{0xEF, 0xBB, 0xBF}));

  buffer = holding(bytesOf("[SETTINGS]"));
  buffer.compress(true);
  ASSERT_TRUE(buffer.decompress());
  EXPECT_EQ(static_cast<bVect&>(buffer), bytesOf("\xEF\xBB\xBF[SETTINGS]"));
}

TEST(LzrwEncode, InputsThatDoNotShrinkAreStored) {
  for (const bVect& input : {bytesOf("a"), bytesOf("ab"), bytesOf("abcde"), bVect(16, 0x41)}) {
    const bVect container = compressed(input);
    // The vector starts zeroed, which supplies the three zero bytes of the method word behind the
    // 1.
    bVect expected(4 + input.size());
    expected[0] = 1;
    std::copy(input.begin(), input.end(), expected.begin() + 4);
    EXPECT_EQ(plainPayload(container), expected) << input.size();
    EXPECT_EQ(field(container, 9), input.size() + 4);
    EXPECT_EQ(field(container, 17), input.size());
  }
}

TEST(LzrwRoundTrip, EveryInputComesBack) {
  struct Kind {
    const char* name;
    bVect (*make)(size_t);
  };
  const Kind kinds[] = {
      {"ini text", [](size_t n) { return bytesOf(bench::IniText::make(n)); }},
      {"four letters", fourLetters},
      {"one byte repeated", [](size_t n) { return bVect(n, 'x'); }},
      {"short period", [](size_t n) {
         bVect bytes(n);
         for (size_t i = 0; i < n; ++i) bytes[i] = "abc"[i % 3];
         return bytes;
       }},
      // The last 16 bytes follow a long copy.
      {"run then tail", [](size_t n) {
         bVect bytes(n, 'r');
         // For n up to 16 there is no run and the tail is the whole input; for 17 a single 'r'
         // comes before it.
         for (size_t i = n > 16 ? n - 16 : 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i);
         return bytes;
       }},
      {"all byte values", [](size_t n) {
         bVect bytes(n);
         // Since 7 is odd, each full block of 256 holds every value once, and the added i / 256
         // starts each block one higher: byte 0 is 0, byte 256 is 1.
         for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
         return bytes;
       }},
  };
  // The sizes sit on either side of the coder's limits: 16 items to a control word and 16 bytes to
  // a copy, and a 12-bit distance that ends at 4095.
  const size_t sizes[] = {0, 1, 2, 15, 16, 17, 255, 256, 257, 4095, 4096, 4097, 65536};
  for (const Kind& kind : kinds) {
    for (size_t size : sizes) {
      const bVect input = kind.make(size);
      Lzrw buffer = holding(input);
      buffer.compress(false);
      ASSERT_EQ(buffer.size(), 21 + field(buffer, 9)) << kind.name << " " << size;
      // Storing is the fallback, so a payload may exceed its input by the method word and no more.
      EXPECT_LE(field(buffer, 9), size + 4) << kind.name << " " << size;
      ASSERT_TRUE(buffer.decompress()) << kind.name << " " << size;
      EXPECT_EQ(static_cast<bVect&>(buffer), input) << kind.name << " " << size;
    }
  }
}

TEST(LzrwRoundTrip, SettingsSizedTextShrinks) {
  const bVect text = bytesOf(bench::IniText::make(300000));
  Lzrw buffer = holding(text);
  buffer.compress(false);
  EXPECT_LT(buffer.size(), text.size() / 2);
  ASSERT_TRUE(buffer.decompress());
  EXPECT_EQ(static_cast<bVect&>(buffer), text);
}

TEST(LzrwRoundTrip, EachCompressUndoesOneWrapping) {
  const bVect text = bytesOf("[SETTINGS]\r\nComPort=COM3\r\n");
  Lzrw buffer = holding(text);
  buffer.compress(false);
  // Copies just the bytes, so the second compress cannot alter what the first unpacking is
  // compared with.
  const bVect once = buffer;
  // Input that is already a container is wrapped again like other bytes, so two compress calls
  // need two decompress calls.
  buffer.compress(false);
  ASSERT_TRUE(buffer.decompress());
  EXPECT_EQ(static_cast<bVect&>(buffer), once);
  ASSERT_TRUE(buffer.decompress());
  EXPECT_EQ(static_cast<bVect&>(buffer), text);
}

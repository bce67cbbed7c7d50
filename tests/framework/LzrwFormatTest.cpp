// Reading containers made by hand, and refusing damaged ones without touching the buffer.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "LzrwBuffers.h"
#include "framework/Lzrw.h"

namespace {

using lzrwtest::bytesOf;
using lzrwtest::compressed;
using lzrwtest::holding;
using Varnu::Lzrw;

// Appends the value lowest byte first: 0x12345678 goes out as 78 56 34 12.
void put32(bVect& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

uint32_t crcOf(const bVect& bytes) { return crc32(bytes.data(), bytes.size(), 0xFFFFFFFF); }

// The left operand is taken by value, so appending to it leaves shared prefixes such as kStored
// unchanged.
bVect operator+(bVect left, const bVect& right) { return left << right; }

// A container laid out field by field, so that each field can be made to lie.
class Container {
 public:
  // The result gives the uncompressed length and CRC; the payload is given unscrambled.
  explicit Container(bVect payload, bVect result = {})
      : payload(std::move(payload)), result(std::move(result)) {}

  // The setters return the container itself, so a case can chain one onto the constructor call and
  // copy the result into its table.
  Container& version(unsigned char value) { return set(versionByte, value); }
  Container& payloadSize(uint32_t value) { return set(payloadSizeField, value); }
  Container& plainSize(uint32_t value) { return set(plainSizeField, value); }
  Container& plainCrc(uint32_t value) { return set(plainCrcField, value); }

  const bVect& expected() const { return result; }

  // Builds a 21-byte header followed by the payload. Scrambling has to come first, because the
  // first CRC covers the payload as stored, while the second covers the plain result. For "hi"
  // stored, the payload is 4 + 2 = 6 bytes and the container 27.
  bVect bytes() const {
    bVect stored = payload;
    if (versionByte == '1')
      for (unsigned char& byte : stored) byte ^= 0xD4;
    bVect out = bytesOf("KQYV");
    out.push_back(versionByte);
    put32(out, crcOf(stored));
    // A field that was not set gets its true value, so a case lies in the one field it names and
    // the payload CRC still matches.
    put32(out, payloadSizeField.value_or(static_cast<uint32_t>(stored.size())));
    put32(out, plainCrcField.value_or(crcOf(result)));
    put32(out, plainSizeField.value_or(static_cast<uint32_t>(result.size())));
    return out << stored;
  }

 private:
  // Serves both the plain version byte and the optional fields. Assigning to an optional marks it
  // as given, so even 0 would override the computed value.
  template <typename Field, typename Value>
  Container& set(Field& field, Value value) {
    field = value;
    return *this;
  }

  bVect payload;
  bVect result;
  unsigned char versionByte = '1';
  std::optional<uint32_t> payloadSizeField;
  std::optional<uint32_t> plainSizeField;
  std::optional<uint32_t> plainCrcField;
};

// The four-byte method word that opens a payload. A first byte of 1 means the rest is stored as
// is; with another value the rest is control words and items.
const bVect kItems{0, 0, 0, 0};
const bVect kStored{1, 0, 0, 0};

// The buffer must come back exactly as it was given.
void expectRefused(const bVect& bytes, const std::string& what) {
  // The decoder works on a copy, so the original bytes remain for the comparison after the
  // refusal.
  Lzrw buffer = holding(bytes);
  EXPECT_FALSE(buffer.decompress()) << what;
  EXPECT_EQ(static_cast<bVect&>(buffer), bytes) << what;
}

}  // namespace

// A control word is two bytes, low byte first, and describes up to 16 items from bit 0 upwards: 0
// is a literal byte, 1 a two-byte copy. A copy holds the distance's top four bits in the high
// nibble, length minus 1 in the low nibble, then the distance's low byte. In the nibble case
// 0x000A marks items 1 and 3 as copies: 'a', one byte from 1 back, 'b', then two bytes from 2 back
// give "aabab".
TEST(LzrwDecode, ReadsHandMadeContainers) {
  const struct {
    const char* name;
    Container container;
  } cases[] = {
      {"stored", Container(kStored + bytesOf("hi"), bytesOf("hi"))},
      {"stored, only the first method byte counts",
       Container(bVect{1, 9, 9, 9, 'h', 'i'}, bytesOf("hi"))},
      {"version other than 1 is not unscrambled",
       Container(kStored + bytesOf("ok"), bytesOf("ok")).version('2')},
      {"length nibbles 0 and 1 copy 1 and 2 bytes",
       Container(kItems + bVect{0x0A, 0x00, 'a', 0x00, 0x01, 'b', 0x01, 0x02}, bytesOf("aabab"))},
      {"any method byte but 1 means items",
       Container(bVect{7, 0, 0, 0, 0x00, 0x00, 'x'}, bytesOf("x"))},
      {"distance 0 repeats the zero under the cursor",
       Container(kItems + bVect{0x02, 0x00, 'a', 0x02, 0x00}, bVect{'a', 0, 0, 0})},
      {"empty item stream", Container(kItems)},
      {"control word without items", Container(kItems + bVect{0, 0})},
  };
  for (const auto& c : cases) {
    Lzrw buffer = holding(c.container.bytes());
    ASSERT_TRUE(buffer.decompress()) << c.name;
    EXPECT_EQ(static_cast<bVect&>(buffer), c.container.expected()) << c.name;
  }
}

TEST(LzrwDecode, TrailingBytesAfterTheContainerAreIgnored) {
  // The payload length field says 6, so the container ends at byte 27 and the four bytes behind it
  // must not count as payload.
  Lzrw buffer = holding(Container(kStored + bytesOf("hi"), bytesOf("hi")).bytes() +
                        bytesOf("junk"));
  ASSERT_TRUE(buffer.decompress());
  EXPECT_EQ(static_cast<bVect&>(buffer), bytesOf("hi"));
}

// The payload CRC is right in each case, so it cannot be the cause of a refusal. A length of
// 0xFFFFFFFF plus the 21 header bytes would wrap to 20 in 32 bits, so the bounds check has to
// survive that. In "copy longer than announced", 0x0F 0x01 asks for 16 bytes after the 'a', 17 in
// all where 4 are announced.
TEST(LzrwDecode, RefusesContainersThatBreakTheFormat) {
  // One control word covers exactly 16 items, so whatever follows these must begin a new control
  // word, and a single byte is half of one.
  const bVect sixteenLiterals = kItems + bVect{0, 0} + bVect(16, 'a');
  const struct {
    const char* name;
    Container container;
  } cases[] = {
      {"payload shorter than the method word", Container(bVect{1, 0, 0})},
      {"payload longer than the file",
       Container(kStored + bytesOf("hi"), bytesOf("hi")).payloadSize(7)},
      {"payload length near 4 GiB", Container(kStored).payloadSize(0xFFFFFFFF)},
      {"stored length differs",
       Container(kStored + bytesOf("hi"), bytesOf("hi")).plainSize(3)},
      {"length beyond what the items can make",
       Container(kItems + bVect{0x00, 0x00, 'x'}).plainSize(0xFFFFFFFF)},
      {"copy before the start of the output",
       Container(kItems + bVect{0x01, 0x00, 0x02, 0x01}, bytesOf("xxx"))},
      {"more output than announced", Container(kItems + bVect{0, 0, 'a', 'b'}, bytesOf("a"))},
      {"copy longer than announced",
       Container(kItems + bVect{0x02, 0x00, 'a', 0x0F, 0x01}, bytesOf("aaaa"))},
      {"less output than announced", Container(kItems + bVect{0, 0, 'a'}, bytesOf("ab"))},
      {"copy item cut by the payload's end",
       Container(kItems + bVect{0x02, 0x00, 'a', 0x02}, bytesOf("a"))},
      {"control word cut by the payload's end",
       Container(sixteenLiterals + bVect{0}, bVect(16, 'a'))},
      {"uncompressed CRC differs",
       Container(kStored + bytesOf("hi"), bytesOf("hi")).plainCrc(0x12345678)},
  };
  for (const auto& c : cases) expectRefused(c.container.bytes(), c.name);
}

TEST(LzrwDecode, LeavesTextThatIsNoContainer) {
  for (const char* text : {"", "KQY", "KQYV", "[SETTINGS]\r\nComPort=COM1\r\n"})
    expectRefused(bytesOf(text), text);
}

// Each change must be refused with the buffer untouched. The one exception: the version byte lies
// outside both CRCs, and with nothing behind the method word every version reads as empty.
TEST(LzrwDecode, RefusesEveryTruncationAndEverySingleByteChange) {
  // The version byte follows the four signature bytes.
  const size_t kVersionAt = 4;
  const struct {
    const char* name;
    bVect container;
    bool versionHarmless;
  } valid[] = {
      {"worked example", compressed(bVect(40, 0x41)), false},
      {"settings text",
       compressed(bytesOf("[SETTINGS]\r\nComPort=COM3\r\nComPortRemote=COM4\r\n"
                          "ProgramFile=C:\\Products\\A\\prog.bin\r\n"
                          "PagesFile=C:\\Products\\A\\pages.bin\r\nIpPort=502\r\n")),
       false},
      {"stored", Container(kStored + bytesOf("abc"), bytesOf("abc")).bytes(), false},
      {"empty", Container(kStored).bytes(), true},
  };
  for (const auto& v : valid) {
    // Shows that the unchanged container is accepted; without this the refusals below could come
    // from a bad sample.
    ASSERT_TRUE(holding(v.container).decompress()) << v.name;
    for (size_t length = 0; length < v.container.size(); ++length)
      expectRefused(bVect(v.container.begin(), v.container.begin() + length),
                    std::string(v.name) + " cut to " + std::to_string(length));
    for (size_t at = 0; at < v.container.size(); ++at) {
      // Adding 1 to 255 modulo 256 reaches each other value of the byte once; 0 is left out
      // because it changes nothing.
      for (unsigned delta = 1; delta < 256; ++delta) {
        Lzrw changed = holding(v.container);
        changed[at] = static_cast<unsigned char>(changed[at] + delta);
        const std::string what = std::string(v.name) + " byte " + std::to_string(at) + " +" +
                                 std::to_string(delta);
        // With another version the stored method byte is not unscrambled and reads 1 ^ 0xD4 =
        // 0xD5, which means items. No items follow, so the output is empty and still agrees with
        // the length and CRC of nothing.
        if (at == kVersionAt && v.versionHarmless) {
          EXPECT_TRUE(changed.decompress() && changed.empty()) << what;
        } else {
          expectRefused(changed, what);
        }
      }
    }
  }
}

#include "framework/Lzrw.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "framework/LzrwItems.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace Varnu {

namespace {

constexpr unsigned char kMagic[4] = {'K', 'Q', 'Y', 'V'};
constexpr unsigned char kVersion = '1';
// Only version "1" payloads are scrambled; a reader takes any other version's payload as it is.
constexpr unsigned char kScrambleKey = 0xD4;
constexpr uint32_t kCrcStart = 0xFFFFFFFF;

constexpr size_t kHeaderSize = 21;
constexpr size_t kVersionAt = 4;
constexpr size_t kStoredCrcAt = 5;
constexpr size_t kPayloadSizeAt = 9;
constexpr size_t kPlainCrcAt = 13;
constexpr size_t kPlainSizeAt = 17;

// The first payload byte; a reader takes every value but "stored" as an item stream.
constexpr unsigned char kMethodStored = 1;
// A copy item of two bytes yields at most 16: no stream expands more than eightfold.
constexpr uint64_t kMaxExpansion = 8;
// The stored form, 4 bytes longer than the input, must fit the 32-bit length field.
constexpr size_t kMaxInput = UINT32_MAX - lzrw::kMethodWordSize;

constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr size_t kReadBlock = 4096;

uint32_t get32(const unsigned char* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

void put32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

struct Header {
  unsigned char version;
  uint32_t storedCrc;
  uint32_t payloadSize;
  uint32_t plainCrc;
  uint32_t plainSize;
};

Header readHeader(const unsigned char* container) {
  return {container[kVersionAt], get32(container + kStoredCrcAt), get32(container + kPayloadSizeAt),
          get32(container + kPlainCrcAt), get32(container + kPlainSizeAt)};
}

uint32_t storeInput(const unsigned char* input, uint32_t count, unsigned char* payload) {
  payload[0] = kMethodStored;
  if (count > 0) std::memcpy(payload + lzrw::kMethodWordSize, input, count);
  return count + lzrw::kMethodWordSize;
}

// Eight bytes at a time: the key is the same for every byte. `to` may be `from`.
void xorCopy(const unsigned char* from, unsigned char* to, size_t count, unsigned char key) {
  const uint64_t wordKey = 0x0101010101010101u * key;
  size_t i = 0;
  for (; count - i >= sizeof wordKey; i += sizeof wordKey) {
    uint64_t word;
    std::memcpy(&word, from + i, sizeof word);
    word ^= wordKey;
    std::memcpy(to + i, &word, sizeof word);
  }
  for (; i < count; ++i) to[i] = from[i] ^ key;
}

// Every length is checked against what the payload can hold before anything is allocated.
bool unpackPayload(const unsigned char* payload, const Header& header, bVect& plain) {
  const unsigned char key = header.version == kVersion ? kScrambleKey : 0;
  const uint32_t bodySize = header.payloadSize - lzrw::kMethodWordSize;
  if ((payload[0] ^ key) == kMethodStored) {
    if (header.plainSize != bodySize) return false;
    plain.resize(bodySize);
    xorCopy(payload + lzrw::kMethodWordSize, plain.data(), bodySize, key);
    return true;
  }
  if (header.plainSize > kMaxExpansion * bodySize) return false;
  plain.resize(header.plainSize);
  return lzrw::expandItems(payload, header.payloadSize, key, plain);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void Lzrw::load(const Str& path) {
  clear();
  const std::unique_ptr<std::FILE, FileCloser> file(
      std::fopen(platform::toNativePath(path).c_str(), "rb"));
  if (!file) return;
  unsigned char block[kReadBlock];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0)
    insert(end(), block, block + got);
}

bool Lzrw::save(const Str& path) const {
  return platform::writeFileAtomically(platform::toNativePath(path), *this);
}

bool Lzrw::isCompressed() const { return size() >= sizeof kMagic && isCompressed(data()); }

bool Lzrw::isCompressed(const unsigned char* bytes) {
  return bytes != nullptr && std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
}

// The buffer is replaced only once the container is complete, so a failure leaves it as it was.
void Lzrw::compress(bool withByteOrderMark) {
  const size_t markSize = withByteOrderMark ? sizeof kByteOrderMark : 0;
  if (size() > kMaxInput - markSize)
    throw std::length_error("Lzrw::compress: input too long for the container");
  if (!withByteOrderMark) {
    encode(data(), static_cast<uint32_t>(size()));
    return;
  }
  bVect input;
  input.reserve(markSize + size());
  input.insert(input.end(), kByteOrderMark, kByteOrderMark + markSize);
  input.insert(input.end(), begin(), end());
  encode(input.data(), static_cast<uint32_t>(input.size()));
}

// The input may be the buffer's own bytes: they are read before the buffer is assigned.
void Lzrw::encode(const unsigned char* input, uint32_t count) {
  // Left unfilled: the encoder writes every byte up to the length it reports, and pages it
  // never reaches cost nothing.
  const std::unique_ptr<unsigned char[]> container(new unsigned char[kHeaderSize + count + lzrw::kPayloadSlack]);
  unsigned char* payload = container.get() + kHeaderSize;
  std::memset(payload, 0, lzrw::kMethodWordSize);
  const std::optional<uint32_t> packed = lzrw::compressItems(input, count, payload);
  const uint32_t payloadSize = packed ? *packed : storeInput(input, count, payload);
  std::memcpy(container.get(), kMagic, sizeof kMagic);
  container[kVersionAt] = kVersion;
  put32(container.get() + kPayloadSizeAt, payloadSize);
  put32(container.get() + kPlainSizeAt, count);
  put32(container.get() + kPlainCrcAt, crc32(input, count, kCrcStart));
  xorCopy(payload, payload, payloadSize, kScrambleKey);
  put32(container.get() + kStoredCrcAt, crc32(payload, payloadSize, kCrcStart));
  assign(container.get(), container.get() + kHeaderSize + payloadSize);
}

// The container is read in place; the buffer is only replaced once the result has passed every
// check.
bool Lzrw::decompress() {
  if (size() < kHeaderSize || !isCompressed()) return false;
  const Header header = readHeader(data());
  if (header.payloadSize < lzrw::kMethodWordSize || header.payloadSize > size() - kHeaderSize)
    return false;
  const unsigned char* payload = data() + kHeaderSize;
  if (crc32(payload, header.payloadSize, kCrcStart) != header.storedCrc) return false;
  bVect plain;
  if (!unpackPayload(payload, header, plain)) return false;
  if (crc32(plain.data(), header.plainSize, kCrcStart) != header.plainCrc) return false;
  swap(plain);
  return true;
}

}  // namespace Varnu

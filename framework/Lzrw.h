#pragma once
// The container the settings file lives in: a 21-byte header ("KQYV1", CRC-32 of the stored
// payload, its length, CRC-32 of the original bytes, their count) and a payload that is either an
// LZRW1-A item stream or the bytes stored as they are, XORed with 0xD4.
#include <cstdint>

#include "framework/Str.h"
#include "framework/bVect.h"

namespace Varnu {

class Lzrw : public bVect {
 public:
  // The buffer becomes the file's bytes; a file that cannot be opened gives an empty buffer,
  // a read error the bytes read so far.
  void load(const Str& path);
  // Replaces the file with the buffer's bytes, or leaves the old file as it was and returns false.
  bool save(const Str& path) const;

  bool isCompressed() const;
  static bool isCompressed(const unsigned char* bytes);

  // The buffer becomes the container of its bytes (behind a UTF-8 byte-order mark when asked).
  void compress(bool withByteOrderMark);
  // The buffer becomes the bytes a valid container holds; otherwise it stays exactly as it was.
  bool decompress();

 private:
  void encode(const unsigned char* input, uint32_t count);
};

}  // namespace Varnu

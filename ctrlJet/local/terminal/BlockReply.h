#pragma once
// What the terminal's reply to one block of a file means, for every file it receives (the program,
// the pages, a web file). The terminal answers a block with one byte for each 64 bytes of it, the
// last unit maybe shorter, in order: '*' it took the unit, 'X' it refused it. Only a '*' in every
// place, and nothing else, takes the block; one 'X' anywhere refuses it, whatever the others say.
#include <cstdint>

#include "framework/Str.h"
#include "framework/bVect.h"

namespace Varnu::CTRLJET {

constexpr size_t BlockUnit = 64;
constexpr uint8_t UnitTaken = '*';
constexpr uint8_t UnitRefused = 'X';

// The number of bytes the reply to a block of this length holds.
int16_t replyUnits(size_t blockLength);

enum class BlockAnswer {
  Taken,
  Refused,
  // Too few bytes, too many, or text beside them (the terminal's closing line of a file it ended).
  NotYet,
};

struct BlockReply {
  BlockAnswer answer = BlockAnswer::NotYet;
  // The whole block went into the file: the reply begins with a '*' for every unit and refuses
  // none, whatever the terminal said after them.
  bool inFile = false;
  // What the terminal said beside its acknowledgement bytes, one character a byte.
  Str said;
};

BlockReply readBlockReply(const bVect& reply, size_t blockLength);

bool isAcknowledgement(char16_t unit);

// The terminal answers each block of an open file once, with one acknowledgement byte a unit, and
// names no block: its acknowledgement bytes outside a block's reply (waiting when a block goes
// out, or come while the closing line or the status letter is awaited) are answers no block
// explains. A reply sent twice puts its copy there, or makes it pass for the next block's reply and
// puts that block's own there (a refused unit in it unread): either way the file is in doubt.
class StrayAcknowledgements {
 public:
  // The program log's line for a file they put in doubt.
  static constexpr const char16_t* InDoubt = u"Acknowledgement bytes that no block's reply explains: the file is in doubt";

  // Counts the acknowledgement bytes among what the terminal said outside a block's reply; the
  // text beside them, one character a byte.
  Str heard(const bVect& bytes);
  void heard(size_t count) { count_ += count; }
  bool any() const { return count_ > 0; }

 private:
  size_t count_ = 0;
};

}  // namespace Varnu::CTRLJET

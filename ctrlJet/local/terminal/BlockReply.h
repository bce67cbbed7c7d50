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

// What came on the line beside acknowledgement bytes, one character a byte.
Str besideAcknowledgements(const bVect& bytes);

}  // namespace Varnu::CTRLJET

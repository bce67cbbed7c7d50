#include "ctrlJet/local/terminal/BlockReply.h"

#include <algorithm>

namespace Varnu::CTRLJET {
namespace {

bool acknowledgement(uint8_t byte) { return byte == UnitTaken || byte == UnitRefused; }

bool taken(uint8_t byte) { return byte == UnitTaken; }

}  // namespace

int16_t replyUnits(size_t blockLength) { return static_cast<int16_t>((blockLength + BlockUnit - 1) / BlockUnit); }

Str besideAcknowledgements(const bVect& bytes) {
  Str text;
  for (uint8_t byte : bytes)
    if (!acknowledgement(byte)) text << static_cast<char>(byte);
  return text;
}

BlockReply readBlockReply(const bVect& reply, size_t blockLength) {
  const auto units = static_cast<size_t>(replyUnits(blockLength));
  BlockReply read;
  read.said = besideAcknowledgements(reply);
  const bool refused = std::find(reply.begin(), reply.end(), UnitRefused) != reply.end();
  read.inFile =
      !refused && reply.size() >= units && std::all_of(reply.begin(), reply.begin() + static_cast<long>(units), taken);
  if (refused) read.answer = BlockAnswer::Refused;
  else if (read.inFile && reply.size() == units) read.answer = BlockAnswer::Taken;
  return read;
}

}  // namespace Varnu::CTRLJET

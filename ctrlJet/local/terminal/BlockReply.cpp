/*
 * Splits what the terminal sends back for a file block into acknowledgements and other text, and
 * judges from the acknowledgements whether the block was taken.
 */
#include "ctrlJet/local/terminal/BlockReply.h"

#include <algorithm>

namespace Varnu::CTRLJET {
namespace {

bool taken(uint8_t byte) { return byte == UnitTaken; }

Str besideAcknowledgements(const bVect& bytes) {
  Str text;
  for (uint8_t byte : bytes)
    if (!isAcknowledgement(byte)) text << static_cast<char>(byte);
  return text;
}

}  // namespace

bool isAcknowledgement(char16_t unit) { return unit == UnitTaken || unit == UnitRefused; }

// Rounds up, so a short last unit counts: 130 bytes give 193 / 64 = 3.
int16_t replyUnits(size_t blockLength) { return static_cast<int16_t>((blockLength + BlockUnit - 1) / BlockUnit); }

Str StrayAcknowledgements::heard(const bVect& bytes) {
  const Str text = besideAcknowledgements(bytes);
  // Whatever is not kept as text was an acknowledgement, so the difference in size is their
  // number.
  heard(bytes.size() - text.size());
  return text;
}

BlockReply readBlockReply(const bVect& reply, size_t blockLength) {
  const auto units = static_cast<size_t>(replyUnits(blockLength));
  BlockReply read;
  read.said = besideAcknowledgements(reply);
  const bool refused = std::find(reply.begin(), reply.end(), UnitRefused) != reply.end();
  // Bytes after the leading units don't matter here, but they do for Taken: for 130 bytes "***P"
  // is in the file, yet only "***" is Taken.
  read.inFile =
      !refused && reply.size() >= units && std::all_of(reply.begin(), reply.begin() + static_cast<long>(units), taken);
  if (refused) read.answer = BlockAnswer::Refused;
  else if (read.inFile && reply.size() == units) read.answer = BlockAnswer::Taken;
  return read;
}

}  // namespace Varnu::CTRLJET

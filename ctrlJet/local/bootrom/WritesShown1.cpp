// Mode 1: before "OK", bytes that carry data. The kernel's answers are one byte that says nothing
// of which frame it answers: an answer sent twice with the next one lost stands in for the lost
// one (a blank check's "blank" for a flash never erased), and every answer after it is explained.
// A block read's reply carries the flash's bytes and their CRC: the first and the last block
// written in each region, and the first block there that the image leaves blank, read back and
// equal to the image show that the erase (or the blank the kernel claimed) and the writes took
// effect. An answer still owed (one left over after such a pair, later than any quiet the job
// waited out) comes before the read's reply, since the kernel answers in order, and breaks it.
#include <algorithm>
#include <set>

#include "ctrlJet/local/bootrom/DownloadMode1.h"
#include "ctrlJet/local/bootrom/FlashRegions.h"
#include "framework/Log.h"

namespace Varnu::CTRLJET {
namespace {

void logProof(const Str& text) { logMessage("DwlJet", "DwlJet::writesShownByReads", __LINE__, text); }

// The first and last written, the first left blank, of each region.
std::vector<ImageBlock> sampledBlocks(DwlJet& job) {
  const std::vector<ImageBlock> blocks = imageBlocks(job);
  std::set<size_t> chosen;
  for (int32_t region = 0; !blocks.empty() && region <= blocks.back().region; ++region) {
    const auto inRegion = [&](const ImageBlock& b) { return b.region == region; };
    const auto written = [&](const ImageBlock& b) { return inRegion(b) && blockWritten(job, b); };
    const auto blank = [&](const ImageBlock& b) { return inRegion(b) && !blockWritten(job, b); };
    const auto first = std::find_if(blocks.begin(), blocks.end(), written);
    const auto last = std::find_if(blocks.rbegin(), blocks.rend(), written);
    const auto firstBlank = std::find_if(blocks.begin(), blocks.end(), blank);
    if (first != blocks.end()) chosen.insert(static_cast<size_t>(first - blocks.begin()));
    if (last != blocks.rend()) chosen.insert(static_cast<size_t>(blocks.rend() - last - 1));
    if (firstBlank != blocks.end()) chosen.insert(static_cast<size_t>(firstBlank - blocks.begin()));
  }
  std::vector<ImageBlock> sample;
  for (size_t index : chosen) sample.push_back(blocks[index]);
  return sample;
}

// A written block holds its image bytes and the 0xFF the write filled it up with; a blank one
// only 0xFF.
bVect expectedBlock(DwlJet& job, const ImageBlock& block) {
  bVect bytes(Mode1BlockSize, 0xFF);
  const auto from = job.programImage.begin() + static_cast<long>(block.offset);
  std::copy(from, from + static_cast<long>(block.length), bytes.begin());
  return bytes;
}

// Nothing waiting before the read, and the reply whole and the image's.
bool blockShown(DwlJet& job, const ImageBlock& block) {
  job.processMessages();
  if (!job.rxBuffer.empty()) return false;
  const std::optional<bVect> read = blockReadWhole(job, block.address, job.intParam(u"GeneralTimeOut"));
  return read && *read == expectedBlock(job, block);
}

bool inDoubt(DwlJet& job, const Str& why) {
  logProof(why + ": the whole flash is read back");
  ++job.exchangesInDoubt;
  job.owedAnswers.add(AnswerKind::Short);
  job.owedAnswers.add(AnswerKind::Checked);
  job.letLineSettle();
  return false;
}

}  // namespace

// A byte after a reply but the last waits in front of the next read, or takes the place of its
// start byte and shifts it: only the last reply needs the quiet after it.
bool writesShownByReads(DwlJet& job) {
  for (const ImageBlock& block : sampledBlocks(job)) {
    job.checkAbort();
    if (!blockShown(job, block)) return inDoubt(job, Str(u"The block at ") + Str(block.address) + " read back is not the image's");
  }
  if (job.staysQuietFor(WithinAnswerMs)) return true;
  return inDoubt(job, u"A byte came after the last block read back");
}

}  // namespace Varnu::CTRLJET

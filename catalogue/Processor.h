#pragma once
// The processor description of one catalogue product: which programming protocol the
// controller speaks, its rates, timeouts and memory limits, its flash blocks, its RAM kernel
// and its program-password settings.
#include <cstdint>
#include <map>
#include <vector>

#include "framework/Str.h"
#include "framework/XMLDoc.h"

// The local job's parameter map: numbers and flags as decimal text.
using JobParameters = std::map<Varnu::Str, Varnu::Str>;

class Processor {
 public:
  struct Block {
    int32_t Id = 0;
    int32_t From = 0;
    int32_t Length = 0;
    bool operator==(const Block&) const = default;
  };

  Processor() = default;

  // Fills every field from the PROCESSOR element (an empty node when the product has none).
  // Throws a logged Varnu::Excpt "Processor not found!" when the element has no text at all;
  // the processor is then unchanged.
  void load(Varnu::XMLNode element);

  // The processor's keys of the local job's parameter map. The job reads the block keys by
  // position, "From0", "Length0" up to FlashBlocks - 1, so they are written by position in Id
  // order: identical to keys by Id for blocks numbered 0 .. N-1, and every block still reaches
  // the job when the Ids have gaps or repeat.
  void writeJobParameters(JobParameters& parameters) const;

  Varnu::Str name = u"CPU_Unknown";
  int32_t initRam = 0;
  int32_t downloadMode = 0;
  int32_t programMode = 0;
  int32_t protectionMode = 0;
  int32_t idSectionMask = 388;
  int32_t specialChunkSize = 0;
  int32_t prgModeNumLine = 0;
  int32_t dimRam = 0;
  int32_t dimFlash = 0;
  int32_t dimFlashOrma = 0;
  Varnu::Str initStack = u"SSTACK";
  Varnu::Str initRomMirroring = u"FF4000";
  Varnu::Str initIntVect = u"FFFC00";
  int32_t useEraseChip = 0;
  int32_t eraseChipTimeout = 0;
  int32_t biromRate = 0;
  int32_t kernelRate = 0;
  int32_t minFlash = 0;
  int32_t maxFlash = 0;
  int32_t minFlash1 = 0;
  int32_t maxFlash1 = 0;
  int32_t minFlash2 = 0;
  int32_t maxFlash2 = 0;
  int32_t flashBaseAddr = 0;
  std::vector<Block> blocks;  // ascending Id; equal Ids keep their catalogue order
  int32_t timeActiveReset = 2000;
  int32_t generalTimeOut = 5000;
  Varnu::Str kernel;
  int32_t verifyingMode = 0;

 private:
  void loadBlocks(Varnu::XMLNode blocksElement);
  void logDuplicateIds() const;
  void checkTransferSizes() const;
};

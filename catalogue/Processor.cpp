/*
 * Fills a Processor from its catalogue element, checks its transfer sizes and later writes part of
 * it out as text job parameters. Two tables of element names and member pointers drive the
 * reading, and the integer table also drives the writing. Loading runs in a fixed order: texts,
 * integers, flash blocks sorted by Id, then the size check, which needs the fields already set.
 * The block order left by loading decides the numbering of the job parameters.
 */
#include "catalogue/Processor.h"

#include <algorithm>

#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

namespace {

using Varnu::Str;
using Varnu::XMLNode;

// One row serves both directions: load stores into the field, writeJobParameters reads it back. A
// new integer element needs only a new row here and its member.
struct ProcessorIntElement {
  const char16_t* element;  // also the job parameter's key
  int32_t Processor::*field;
  // Used only when the element is missing.
  int32_t absent;
  // False keeps the value inside Processor: it is read from the catalogue but not written to the
  // job.
  bool jobParameter;
};

// Integers read with Str::toInt: present with an empty text gives 0, not the absent value.
const ProcessorIntElement processorIntElements[] = {
    {u"InitRam", &Processor::initRam, 0, true},
    {u"DownloadMode", &Processor::downloadMode, 0, true},
    {u"ProgramMode", &Processor::programMode, 0, true},
    {u"ProtectionMode", &Processor::protectionMode, 0, true},
    {u"IDSection_Mask", &Processor::idSectionMask, 388, false},
    {u"VerifyingMode", &Processor::verifyingMode, 0, true},
    {u"SpecialChunkSize", &Processor::specialChunkSize, 0, true},
    {u"PrgModeNumLine", &Processor::prgModeNumLine, 0, true},
    {u"DimRam", &Processor::dimRam, 0, false},
    {u"DimFlash", &Processor::dimFlash, 0, false},
    {u"DimFlashORMA", &Processor::dimFlashOrma, 0, false},
    {u"UseEraseChip", &Processor::useEraseChip, 0, true},
    {u"EraseChipTimeout", &Processor::eraseChipTimeout, 0, true},
    {u"BIROMRate", &Processor::biromRate, 0, true},
    {u"KernelRate", &Processor::kernelRate, 0, true},
    {u"MinFLASH", &Processor::minFlash, 0, true},
    {u"MaxFLASH", &Processor::maxFlash, 0, true},
    {u"MinFLASH1", &Processor::minFlash1, 0, true},
    {u"MaxFLASH1", &Processor::maxFlash1, 0, true},
    {u"MinFLASH2", &Processor::minFlash2, 0, true},
    {u"MaxFLASH2", &Processor::maxFlash2, 0, true},
    {u"FlashBaseAddr", &Processor::flashBaseAddr, 0, true},
    {u"TimeActiveReset", &Processor::timeActiveReset, 2000, true},
    {u"GeneralTimeOut", &Processor::generalTimeOut, 5000, true},
};

// As with the integers, the default stands in only for a missing element: without InitStack the
// field is "SSTACK", but an empty InitStack element leaves it empty.
struct ProcessorTextElement {
  const char16_t* element;
  Str Processor::*field;
  const char16_t* absent;
};

const ProcessorTextElement processorTextElements[] = {
    {u"Name", &Processor::name, u""},
    {u"InitStack", &Processor::initStack, u"SSTACK"},
    {u"InitRomMirroring", &Processor::initRomMirroring, u"FF4000"},
    {u"InitIntVect", &Processor::initIntVect, u"FFFC00"},
    {u"Kernel", &Processor::kernel, u""},
};

// For TimeActiveReset a missing element gives 2000 and an empty one gives 0.
int32_t childInt(XMLNode& parent, const char16_t* name, int32_t absent) {
  const XMLNode child = parent.child(name);
  return child.isNull() ? absent : child.text().toInt();
}

// Mode 1 writes whole 512-byte blocks: a region of another length gets its last block written
// past its end. The serial port holds 4096 bytes of output: a larger chunk can never be sent.
constexpr int32_t Mode1BlockBytes = 512;
constexpr int32_t PortOutputBytes = 4096;

[[noreturn]] void refuseProcessor(const Str& name, const Str& why) {
  throw Varnu::Excpt("Processor", "Processor::load", __LINE__, Str(u"Processor \"") + name + "\": " + why, true);
}

// The three values go into the Block by position, so their order must match its members. A missing
// child counts as 0.
Processor::Block readBlock(XMLNode& element) {
  return {childInt(element, u"Id", 0), childInt(element, u"From", 0), childInt(element, u"Length", 0)};
}

}  // namespace

void Processor::load(XMLNode element) {
  // Thrown before any field is touched, so the object keeps its former values. A refusal by the
  // size check comes later, when the fields are already overwritten.
  if (element.text().empty())
    throw Varnu::Excpt("Processor", "Processor::load", 72, STR_MSG_PROCESSOR_NOT_FOUND, true);
  // Texts come first because the later messages about blocks and sizes quote the processor's name.
  for (const auto& e : processorTextElements) {
    const XMLNode child = element.child(e.element);
    this->*e.field = child.isNull() ? Str(e.absent) : child.text();
  }
  for (const auto& e : processorIntElements) this->*e.field = childInt(element, e.element, e.absent);
  // Loading the same object again must not add to the old blocks, and an element without Blocks
  // must leave none.
  blocks.clear();
  const XMLNode blocksElement = element.child(u"Blocks");
  if (!blocksElement.isNull()) loadBlocks(blocksElement);
  checkTransferSizes();
}

// Looks at the sizes whatever the programming mode says.
void Processor::checkTransferSizes() const {
  const struct {
    int32_t from, to;
    const char* name;
  } regions[] = {{minFlash, maxFlash, "MinFLASH..MaxFLASH"},
                 {minFlash1, maxFlash1, "MinFLASH1..MaxFLASH1"},
                 {minFlash2, maxFlash2, "MinFLASH2..MaxFLASH2"}};
  for (const auto& region : regions) {
    // A region with a bound of 0, the value a missing element gives, is passed over. The length is
    // the plain difference, so the upper bound is counted as exclusive: 4096 to 8192 is 4096 bytes
    // and passes, 4096 to 8191 leaves a remainder of 511 and is refused.
    if (region.from != 0 && region.to != 0 && (region.to - region.from) % Mode1BlockBytes != 0)
      refuseProcessor(name, Str(u"the flash region ") + region.name + " is not a whole number of 512-byte blocks!");
  }
  // Exactly 4096 still passes, as does 0, the value for a missing element.
  if (specialChunkSize > PortOutputBytes)
    refuseProcessor(name, Str(u"SpecialChunkSize ") + Str(specialChunkSize) +
                              " is larger than the port's 4096-byte output buffer!");
}

void Processor::loadBlocks(XMLNode blocksElement) {
  for (XMLNode node = blocksElement.firstChild(); !node.isNull(); node = blocksElement.nextChild()) {
    // Any other node is logged and skipped; the blocks around it still count.
    if (node.name() == u"Block")
      blocks.push_back(readBlock(node));
    else
      Varnu::logMessage("Processor", "Processor::load", 204, "Unknown node in Block file configuration!");
  }
  // Sorting brings equal Ids side by side, which logDuplicateIds relies on. Being stable, it keeps
  // catalogue order among them: Ids 2, 1, 2 become 1, then the first 2, then the second.
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.Id < b.Id; });
  logDuplicateIds();
}

// Two blocks with one Id used to overwrite each other's keys; now both are programmed, but a
// catalogue that says so is almost certainly mistyped, so the program log names it.
void Processor::logDuplicateIds() const {
  // Starts at 1 to compare each block with the one before, so an empty or single-block list logs
  // nothing, and three blocks with one Id give two messages.
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    if (blocks[i].Id == blocks[i - 1].Id)
      Varnu::logMessage("Processor", "Processor::load", __LINE__,
                        Str("Duplicate block Id ") + blocks[i].Id + " in processor \"" + name + "\"");
  }
}

// Sets its own keys and leaves other entries of the parameters as they are. Numbers are stored as
// text.
void Processor::writeJobParameters(JobParameters& parameters) const {
  for (const auto& e : processorIntElements) {
    if (e.jobParameter) parameters[e.element] = Str(this->*e.field);
  }
  parameters[u"FlashBlocks"] = Str(static_cast<int>(blocks.size()));
  // The suffix is the position after sorting, not the Id: blocks with Ids 5 and 9 give FlashBlocks
  // 2, From0 and Length0, From1 and Length1. That is why two blocks with the same Id both reach
  // the job.
  for (std::size_t position = 0; position < blocks.size(); ++position) {
    const Str index(static_cast<int>(position));
    parameters[Str(u"From") + index] = Str(blocks[position].From);
    parameters[Str(u"Length") + index] = Str(blocks[position].Length);
  }
}

/*
 * Feeds short PROCESSOR texts through Processor::load and checks what comes out: fields, sorted
 * blocks, log entries and the JobParameters map written by writeJobParameters. Most tests get
 * their processor from the load() helper, and parametersOf() carries it on into a fresh map. The
 * refusal test calls Processor::load itself, because it has to look at the object after the
 * exception. Tests that look at the log open a TempProgramLog before they load anything, so that
 * the entries can be read back from it.
 */
#include "catalogue/Processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "framework/Excpt.h"
#include "support/TempProgramLog.h"

namespace {

using cataloguetest::Parsed;
using testing::ElementsAre;
using testing::HasSubstr;
using Varnu::Str;

// A failed parse is reported together with the XML but does not end the helper, so Processor::load
// still runs on whatever root there is. An exception from it leaves the helper and fails the
// calling test. The parsed document ends with this call; the processor goes back by value.
Processor load(const std::string& xml) {
  Parsed parsed(xml);
  EXPECT_TRUE(parsed.ok) << xml;
  Processor processor;
  processor.load(parsed.root);
  return processor;
}

// Later tests lean on these values to tell an untouched field from one that was read, for example
// 2000 and 5000 for the two times.
TEST(Processor, ConstructorValues) {
  const Processor p;
  EXPECT_EQ(p.name, u"CPU_Unknown");
  EXPECT_EQ(p.idSectionMask, 388);
  EXPECT_EQ(p.initStack, u"SSTACK");
  EXPECT_EQ(p.initRomMirroring, u"FF4000");
  EXPECT_EQ(p.initIntVect, u"FFFC00");
  EXPECT_EQ(p.timeActiveReset, 2000);
  EXPECT_EQ(p.generalTimeOut, 5000);
  EXPECT_EQ(p.downloadMode, 0);
  EXPECT_TRUE(p.kernel.empty());
  EXPECT_TRUE(p.blocks.empty());
}

TEST(Processor, ReadsEveryElement) {
  // The raw string keeps the single backslashes of the Kernel path as the catalogue has them; the
  // expected value further down is an ordinary literal and has to double them.
  const Processor p = load(R"(<PROCESSOR>
      <Name>VX16</Name><InitRam>0x4000</InitRam><DownloadMode>1</DownloadMode><ProgramMode>1</ProgramMode>
      <ProtectionMode>1</ProtectionMode><IDSection_Mask>0x184</IDSection_Mask><VerifyingMode>1</VerifyingMode>
      <SpecialChunkSize>1024</SpecialChunkSize><PrgModeNumLine>2</PrgModeNumLine><DimRam>8192</DimRam>
      <DimFlash>65536</DimFlash><DimFlashORMA>32768</DimFlashORMA><InitStack>STK</InitStack>
      <InitRomMirroring>FF0000</InitRomMirroring><InitIntVect>FFF000</InitIntVect><UseEraseChip>1</UseEraseChip>
      <EraseChipTimeout>8000</EraseChipTimeout><BIROMRate>9600</BIROMRate><KernelRate>57600</KernelRate>
      <MinFLASH>512</MinFLASH><MaxFLASH>1024</MaxFLASH><MinFLASH1>1536</MinFLASH1><MaxFLASH1>2560</MaxFLASH1>
      <MinFLASH2>4096</MinFLASH2><MaxFLASH2>5632</MaxFLASH2><FlashBaseAddr>0x80000</FlashBaseAddr>
      <TimeActiveReset>1500</TimeActiveReset><GeneralTimeOut>3000</GeneralTimeOut>
      <Kernel>..\Kernels\k.bin</Kernel></PROCESSOR>)");
  EXPECT_EQ(p.name, u"VX16");
  EXPECT_EQ(p.initRam, 0x4000);
  EXPECT_EQ(p.downloadMode, 1);
  EXPECT_EQ(p.programMode, 1);
  EXPECT_EQ(p.protectionMode, 1);
  // 0x184 is 256 + 128 + 4 = 388, the same number the constructor sets.
  EXPECT_EQ(p.idSectionMask, 388);
  EXPECT_EQ(p.verifyingMode, 1);
  EXPECT_EQ(p.specialChunkSize, 1024);
  EXPECT_EQ(p.prgModeNumLine, 2);
  EXPECT_EQ(p.dimRam, 8192);
  EXPECT_EQ(p.dimFlash, 65536);
  EXPECT_EQ(p.dimFlashOrma, 32768);
  EXPECT_EQ(p.initStack, u"STK");
  EXPECT_EQ(p.initRomMirroring, u"FF0000");
  EXPECT_EQ(p.initIntVect, u"FFF000");
  EXPECT_EQ(p.useEraseChip, 1);
  EXPECT_EQ(p.eraseChipTimeout, 8000);
  EXPECT_EQ(p.biromRate, 9600);
  EXPECT_EQ(p.kernelRate, 57600);
  EXPECT_EQ(p.minFlash, 512);
  EXPECT_EQ(p.maxFlash, 1024);
  EXPECT_EQ(p.minFlash1, 1536);
  EXPECT_EQ(p.maxFlash1, 2560);
  EXPECT_EQ(p.minFlash2, 4096);
  EXPECT_EQ(p.maxFlash2, 5632);
  EXPECT_EQ(p.flashBaseAddr, 0x80000);
  EXPECT_EQ(p.timeActiveReset, 1500);
  EXPECT_EQ(p.generalTimeOut, 3000);
  EXPECT_EQ(p.kernel, u"..\\Kernels\\k.bin");
}

// An element has three states: absent, present but empty, and filled. Absent numbers and InitStack
// keep the constructor's value, while Name is the exception and becomes empty. DownloadMode is in
// both texts because a PROCESSOR without text is refused before anything is read.
TEST(Processor, AbsentAndEmptyElementsDiffer) {
  const Processor absent = load("<PROCESSOR><DownloadMode>2</DownloadMode></PROCESSOR>");
  EXPECT_EQ(absent.name, u"") << "an absent Name empties the constructor's name";
  EXPECT_EQ(absent.idSectionMask, 388);
  EXPECT_EQ(absent.timeActiveReset, 2000);
  EXPECT_EQ(absent.generalTimeOut, 5000);
  EXPECT_EQ(absent.initStack, u"SSTACK");

  // Present but empty overrides the constructor: numbers become 0 and texts become empty. Both
  // spellings of an empty element, self-closed and opened and closed, must give the same result.
  const Processor empty = load(
      "<PROCESSOR><DownloadMode>2</DownloadMode><IDSection_Mask/><TimeActiveReset/><GeneralTimeOut></GeneralTimeOut>"
      "<InitStack/></PROCESSOR>");
  EXPECT_EQ(empty.idSectionMask, 0);
  EXPECT_EQ(empty.timeActiveReset, 0);
  EXPECT_EQ(empty.generalTimeOut, 0);
  EXPECT_EQ(empty.initStack, u"");
}

// Leading digits count and the rest is dropped, so "3000ms" gives 3000. "fast" has no leading
// digit and gives 0. In " 0x10" the blank rules out the hexadecimal reading, so only the 0 before
// the x is taken. A sign is accepted. The numbers of PRODUCT elements follow stricter rules, see
// ProductTest.
TEST(Processor, MalformedNumbersReadAsStrToIntDoes) {
  const Processor p = load(
      "<PROCESSOR><TimeActiveReset>3000ms</TimeActiveReset><KernelRate>fast</KernelRate>"
      "<FlashBaseAddr> 0x10</FlashBaseAddr><InitRam>-5</InitRam></PROCESSOR>");
  EXPECT_EQ(p.timeActiveReset, 3000);
  EXPECT_EQ(p.kernelRate, 0);
  EXPECT_EQ(p.flashBaseAddr, 0) << "hexadecimal only right after the start";
  EXPECT_EQ(p.initRam, -5);
}

TEST(Processor, WithoutTextIsNotFoundAndStaysUnchanged) {
  // Stays open for the whole test, as it collects the three refusals of the loop and the one after
  // it.
  testsupport::TempProgramLog log;
  const char* elements[] = {"<PROCESSOR/>", "<PROCESSOR><Name/></PROCESSOR>", "<PROCESSOR><Blocks><Block/></Blocks></PROCESSOR>"};
  for (const char* xml : elements) {
    Parsed parsed(xml);
    Processor processor;
    // A value the constructor does not set, so a load that cleared or reset the object before
    // refusing would show up here.
    processor.kernel = u"kept";
    try {
      processor.load(parsed.root);
      // Reached only when load returned normally. It records the failure without throwing, so the
      // remaining texts are still tried.
      ADD_FAILURE() << xml << " loaded";
    } catch (const Varnu::Excpt& error) {
      EXPECT_STREQ(error.what(), "Processor not found!");
    }
    EXPECT_EQ(processor.kernel, u"kept");
    EXPECT_EQ(processor.name, u"CPU_Unknown");
  }
  Processor processor;
  EXPECT_THROW(processor.load(Varnu::XMLNode()), Varnu::Excpt) << "no PROCESSOR element at all";
  // Three texts plus the empty node make four entries. It is an ASSERT because the next line
  // indexes the list.
  ASSERT_EQ(log.entries().size(), 4u) << "each refusal is logged";
  // The tag is compared as text, number included, so it has to stay the same when the code around
  // the logging changes.
  EXPECT_THAT(log.entries()[0], HasSubstr("Processor::load:72"));
}

// Covers order and tolerance in one text: Ids arrive as 2, 0, -1 and none, with a comment and a
// foreign element in between. A Block without children is still a block and counts as Id 0, From
// 0, Length 0.
TEST(Processor, BlocksAreSortedByIdAndUnknownNodesLogged) {
  testsupport::TempProgramLog log;
  const Processor p = load(R"(<PROCESSOR><Blocks>
      <Block><Id>2</Id><From>0x800</From><Length>16</Length></Block>
      <!-- note -->
      <Block><Id>0</Id><From>0</From><Length>0x10</Length></Block>
      <Segment><Id>7</Id></Segment>
      <Block><Id>-1</Id><From>5</From><Length>6</Length></Block>
      <Block/>
      </Blocks></PROCESSOR>)");
  // The two blocks with Id 0 keep their catalogue order, the one of length 16 first, so the sort
  // has to be stable. The negative Id sorts before them as a signed number.
  EXPECT_THAT(p.blocks, ElementsAre(Processor::Block{-1, 5, 6}, Processor::Block{0, 0, 16}, Processor::Block{0, 0, 0},
                                    Processor::Block{2, 0x800, 16}));
  const auto entries = log.entries();
  // The comment and the Segment element make two. They are counted by their text and not by the
  // size of the log, since the repeated Id 0 can add a duplicate entry as well.
  ASSERT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.find("Unknown node in Block file configuration!") != std::string::npos; }),
            2);
  EXPECT_THAT(entries[0], HasSubstr("Processor::load:204"));
}

// The map starts empty, so tests may use count() and size() on the result to prove that a key was
// not written.
JobParameters parametersOf(const Processor& processor) {
  JobParameters parameters;
  processor.writeJobParameters(parameters);
  return parameters;
}

// The local job looks the blocks up as From0/Length0 .. FlashBlocks-1, whatever the Ids are.
TEST(Processor, BlockKeysFollowThePositionInIdOrder) {
  // Expected holds two pairs for each block, From and Length, so half its size is the number of
  // blocks.
  struct Case {
    const char* blocks;
    std::vector<std::pair<std::string, int>> expected;
  };
  // The second case has Ids 2 and 1: sorted, Id 1 comes first and its From of 10 lands in From0,
  // although no block has Id 0. In the third, Ids 1, 0, 1 sort to 0, 1, 1 and take the keys 0, 1
  // and 2; keys made from the Id would let the second block 1 overwrite the first.
  const Case cases[] = {
      {"<Block><Id>0</Id><From>16384</From><Length>49152</Length></Block>"
       "<Block><Id>1</Id><From>65536</From><Length>131072</Length></Block>",
       {{"From0", 16384}, {"Length0", 49152}, {"From1", 65536}, {"Length1", 131072}}},
      {"<Block><Id>2</Id><From>20</From><Length>2</Length></Block>"
       "<Block><Id>1</Id><From>10</From><Length>1</Length></Block>",
       {{"From0", 10}, {"Length0", 1}, {"From1", 20}, {"Length1", 2}}},
      {"<Block><Id>1</Id><From>1</From><Length>1</Length></Block>"
       "<Block><Id>0</Id><From>0</From><Length>9</Length></Block>"
       "<Block><Id>1</Id><From>2</From><Length>2</Length></Block>",
       {{"From0", 0}, {"Length0", 9}, {"From1", 1}, {"Length1", 1}, {"From2", 2}, {"Length2", 2}}},
  };
  for (const auto& c : cases) {
    const JobParameters parameters = parametersOf(load(std::string("<PROCESSOR><Blocks>") + c.blocks + "</Blocks></PROCESSOR>"));
    // A missing key makes at() throw, which fails the test as well.
    EXPECT_EQ(parameters.at(u"FlashBlocks"), Str(static_cast<int>(c.expected.size() / 2))) << c.blocks;
    for (const auto& [key, value] : c.expected)
      EXPECT_EQ(parameters.at(cataloguetest::str(key)), Str(value)) << c.blocks << " " << key;
    // The key one past the end must be absent: with two blocks that is From2.
    EXPECT_EQ(parameters.count(Str(u"From") + Str(static_cast<int>(c.expected.size() / 2))), 0u);
  }
}

// The message quotes the processor's name, so Name has to be known by the time the duplicates are
// reported.
TEST(Processor, DuplicateIdsAreLoggedAndKeptInCatalogueOrder) {
  testsupport::TempProgramLog log;
  const Processor p = load(
      "<PROCESSOR><Name>VX9</Name><Blocks><Block><Id>1</Id><From>1</From></Block><Block><Id>0</Id></Block>"
      "<Block><Id>1</Id><From>2</From></Block></Blocks></PROCESSOR>");
  EXPECT_THAT(p.blocks, ElementsAre(Processor::Block{0, 0, 0}, Processor::Block{1, 1, 0}, Processor::Block{1, 2, 0}));
  // Two blocks sharing Id 1 give a single entry; the lone Id 0 gives none.
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_THAT(log.entries()[0], HasSubstr("Duplicate block Id 1 in processor \"VX9\""));
}

TEST(Processor, JobParametersWithoutBlocks) {
  const JobParameters parameters = parametersOf(load(
      "<PROCESSOR><DownloadMode>2</DownloadMode><FlashBaseAddr>0x8000</FlashBaseAddr><IDSection_Mask>5</IDSection_Mask>"
      "<DimFlashORMA>7</DimFlashORMA></PROCESSOR>"));
  EXPECT_EQ(parameters.at(u"FlashBlocks"), u"0");
  EXPECT_EQ(parameters.at(u"FlashBaseAddr"), u"32768") << "hexadecimal in the catalogue, decimal in the map";
  EXPECT_EQ(parameters.at(u"DownloadMode"), u"2");
  EXPECT_EQ(parameters.at(u"TimeActiveReset"), u"2000");
  EXPECT_EQ(parameters.count(u"From0"), 0u);
  EXPECT_EQ(parameters.count(u"IDSection_Mask"), 0u) << "the window's own business, not a job parameter";
  EXPECT_EQ(parameters.count(u"DimFlashORMA"), 0u);
  // Twenty numbers of the processor plus FlashBlocks. The exact size catches a key that is added
  // by accident; a product adds its own keys on top of these.
  EXPECT_EQ(parameters.size(), 21u);
}

}  // namespace

// What a block's reply means: the table every terminal file (program, pages, web file) goes by.
#include <gtest/gtest.h>

#include "ctrlJet/local/terminal/BlockReply.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"

namespace ctrljettest {
namespace {

using namespace Varnu::CTRLJET;

// One row of the reply table: a block's length, the bytes heard after it, and the reading
// expected. The length matters because it sets how many acknowledgements make a full reply.
struct BlockReplyCase {
  const char* name;
  size_t blockLength;
  std::string reply;
  BlockAnswer answer;
  // Separate from the answer: a reply of nine stars to 512 bytes is NotYet, yet the block counts
  // as in the file.
  bool inFile;
  const char* said;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// failures then show the row's name, not a dump of its bytes.
void PrintTo(const BlockReplyCase& c, std::ostream* out) { *out << c.name; }

class BlockReplies : public ::testing::TestWithParam<BlockReplyCase> {};

TEST_P(BlockReplies, SayWhatTheTerminalDidWithTheBlock) {
  const BlockReplyCase& c = GetParam();
  const BlockReply read = readBlockReply(bVect(c.reply.begin(), c.reply.end()), c.blockLength);
  EXPECT_EQ(read.answer, c.answer);
  EXPECT_EQ(read.inFile, c.inFile);
  EXPECT_EQ(read.said, Varnu::Str(c.said));
}

const std::string blockClosing = "file transfer closed\r\n";

// The rows fit one mark per started 64 bytes: 512 bytes need 8 stars, the 452 left of 2500 after
// 2048 also need 8, 128 need 2 and a single byte needs 1. An X refuses the block wherever it
// stands among the marks, even after a full set or before the closing text. Stars that follow the
// closing text do not put the block in the file.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockReplies,
    ::testing::Values(BlockReplyCase{"EveryUnitTaken", 512, "********", BlockAnswer::Taken, true, ""},
                      BlockReplyCase{"AShortLastUnitCounts", 2500 - 2048, "********", BlockAnswer::Taken, true, ""},
                      BlockReplyCase{"OneByteIsOneUnit", 1, "*", BlockAnswer::Taken, true, ""},
                      BlockReplyCase{"SecondUnitRefused", 512, "*X******", BlockAnswer::Refused, false, ""},
                      BlockReplyCase{"LastUnitRefused", 512, "*******X", BlockAnswer::Refused, false, ""},
                      BlockReplyCase{"EveryUnitRefused", 512, "XXXXXXXX", BlockAnswer::Refused, false, ""},
                      BlockReplyCase{"ARefusalAfterTheUnits", 512, "********X", BlockAnswer::Refused, false, ""},
                      BlockReplyCase{"TooFewUnits", 512, "*******", BlockAnswer::NotYet, false, ""},
                      BlockReplyCase{"NoReply", 512, "", BlockAnswer::NotYet, false, ""},
                      BlockReplyCase{"OneUnitTooMany", 512, "*********", BlockAnswer::NotYet, true, ""},
                      BlockReplyCase{"ClosedAfterTakingTheBlock", 128, "**" + blockClosing, BlockAnswer::NotYet, true,
                                "file transfer closed\r\n"},
                      BlockReplyCase{"ClosedBeforeTheBlock", 128, blockClosing + "**", BlockAnswer::NotYet, false,
                                "file transfer closed\r\n"},
                      BlockReplyCase{"ClosedAfterRefusingAUnit", 128, "X*" + blockClosing, BlockAnswer::Refused, false,
                                "file transfer closed\r\n"}));

TEST(StrayAcknowledgements, AreCountedAndTheTextBesideThemKept) {
  // One object hears both pieces, so the check between them shows that plain text alone sets
  // nothing. Of the second piece the two stars and the X are taken out, and the line break and P
  // come back.
  StrayAcknowledgements strays;
  EXPECT_EQ(strays.heard(bVect{'f', 'i'}), Varnu::Str(u"fi"));
  EXPECT_FALSE(strays.any());
  const std::string copy = "**X\r\nP";
  EXPECT_EQ(strays.heard(bVect(copy.begin(), copy.end())), Varnu::Str(u"\r\nP"));
  EXPECT_TRUE(strays.any());
}

// What follows a file's closing line, read to its status line.
struct StatusLineCase {
  const char* name;
  std::string after;
  const char* status;
  // Counts stars and X marks alike: "*X*P" gives 3.
  size_t strays;
};

void PrintTo(const StatusLineCase& c, std::ostream* out) { *out << c.name; }

class StatusLines : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(StatusLines, AreReadPastCopiesOfTheClosingLine) {
  const StatusLineCase& c = GetParam();
  const StatusLine line = statusLineIn(Varnu::Str(c.after.c_str()));
  EXPECT_EQ(line.status, Varnu::Str(c.status));
  EXPECT_EQ(line.strayAcknowledgements, c.strays);
}

// A status is three characters, a letter with its line break, so "P" alone still yields nothing
// and "Unknown command" yields "Unk". Whole copies of the closing line are skipped, and the
// beginning of one, in either case, means waiting for more. "F\r\n" shares only its first letter
// with that line, so it is a status.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusLines,
    ::testing::Values(StatusLineCase{"Nothing", "", "", 0}, StatusLineCase{"TheLetterAlone", "P", "", 0},
                      StatusLineCase{"Stored", "P\r\n>", "P\r\n", 0},
                      StatusLineCase{"AFlashErrorIsNoClosingLine", "F\r\n>", "F\r\n", 0},
                      StatusLineCase{"ACopyStillComing", "fil", "", 0},
                      StatusLineCase{"ACopyInCapitalsStillComing", "FILE TRANS", "", 0},
                      StatusLineCase{"AfterACopy", blockClosing + "P\r\n>", "P\r\n", 0},
                      StatusLineCase{"AfterTwoCopies", blockClosing + blockClosing + "C\r\n", "C\r\n", 0},
                      StatusLineCase{"AcknowledgementsBeforeIt", "*X*P\r\n", "P\r\n", 3},
                      StatusLineCase{"AcknowledgementsInsideIt", "P*\r\n", "P\r\n", 1},
                      StatusLineCase{"SomethingElseIsNoStatus", "Unknown command\r\n>", "Unk", 0}));

}  // namespace
}  // namespace ctrljettest

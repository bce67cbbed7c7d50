// The terminal's word before the job speaks: which file a late opener left open, if any.
#include <gtest/gtest.h>

#include "ctrlJet/local/terminal/TerminalWord.h"

namespace ctrljettest {
namespace {

using namespace Varnu::CTRLJET;

struct LineWordCase {
  const char* name;
  const char* said;
  // Position in the test's list of openers of the file expected to be still open, or -1 when none
  // is.
  int open;
};

// The suite is instantiated without a name generator, so its tests carry only numbers; GoogleTest
// finds this overload by argument-dependent lookup and prints the row's name beside them.
void PrintTo(const LineWordCase& c, std::ostream* out) { *out << c.name; }

class TerminalWords : public ::testing::TestWithParam<LineWordCase> {};

TEST_P(TerminalWords, TellTheFileLeftOpen) {
  // The table refers to these entries by position, 0 for the program up to 3 for INDEX.HTM, so a
  // new entry belongs at the end.
  const std::vector<FileOpener> openers{{{u"program", u"send file to program user space", true}, u"program"},
                                        {{u"orma", u"send file to program orma pages", true}, u"pages"},
                                        {{u"snd 2:index.html", u"", true}, u"index.html"},
                                        {{u"snd 2:INDEX.HTM", u"", true}, u"INDEX.HTM"}};
  const std::string said = GetParam().said;
  EXPECT_EQ(openFileIn(bVect(said.begin(), said.end()), openers), GetParam().open);
}

// What came last decides: pages invited, closed, then the program invited gives 0, while a closing
// line before the pages' invitation still gives 1. A lone status line with its prompt ends a file,
// but a prompt after "Unknown command" does not. An echo counts only as the whole command, in
// either case: ">program" gives 0, ">Starting user program" gives -1. Stars within a banner or
// after an echo change nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalWords,
    ::testing::Values(LineWordCase{"Nothing", "", -1}, LineWordCase{"TheBannerAlone", "\r\nKelm terminal\r\n>", -1},
                      LineWordCase{"AnInvitation", "orma\r\nsend file to program orma pages\r\n", 1},
                      LineWordCase{"InCapitals", "PROGRAM\r\nSEND FILE TO PROGRAM USER SPACE\r\n", 0},
                      LineWordCase{"AnEchoThatOpensAWebFile", "snd 2:index.html\r\n", 2},
                      LineWordCase{"ClosedAfterItsInvitation",
                               "send file to program orma pages\r\nfile transfer closed\r\nP\r\n>", -1},
                      LineWordCase{"ItsStatusLineAlone", "send file to program orma pages\r\n*\r\nC\r\n>", -1},
                      LineWordCase{"AClosingLineBeforeALaterInvitation",
                               "file transfer closed\r\nP\r\n>\r\nKelm terminal\r\n>orma\r\nsend file to program orma pages\r\n", 1},
                      LineWordCase{"TheLaterOfTwoInvitations",
                               "send file to program orma pages\r\nfile transfer closed\r\nP\r\n>program\r\nsend file to program user space\r\n", 0},
                      LineWordCase{"TheEchoOfTheProgramCommand", "\r\nUnknown command\r\n>program\r\n", 0},
                      LineWordCase{"ABannerWithStars", "\r\n*** Kelm terminal ***\r\n>", -1},
                      LineWordCase{"AnUpdateLogIsNoEcho", "Program START\r\nExtracting img.shr\r\nProgram END (0)\r\n>", -1},
                      LineWordCase{"AnUnknownCommandIsNoEnd", "send file to program orma pages\r\nUnknown command\r\n>", 1},
                      LineWordCase{"AControllerLineEndingLikeTheCommandIsNoEcho", "\r\n>Starting user program\r\n", -1},
                      LineWordCase{"AnEchoWhoseNameHoldsAnX", "\r\n>snd 2:INDEX.HTM\r\n", 3},
                      LineWordCase{"AcknowledgementsAfterTheEchoEndNoFile", "\r\n>snd 2:INDEX.HTM\r\n*X**", 3}));

}  // namespace
}  // namespace ctrljettest

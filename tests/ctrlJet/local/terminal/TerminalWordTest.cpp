// The terminal's word before the job speaks: which file a late opener left open, if any.
#include <gtest/gtest.h>

#include "ctrlJet/local/terminal/TerminalWord.h"

namespace ctrljettest {
namespace {

using namespace Varnu::CTRLJET;

struct WordCase {
  const char* name;
  const char* said;
  int open;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

class TerminalWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(TerminalWords, TellTheFileLeftOpen) {
  const std::vector<FileOpener> openers{{u"send file to program user space", u"program"},
                                        {u"send file to program orma pages", u"pages"},
                                        {u"snd 2:index.html\r\n", u"index.html"}};
  EXPECT_EQ(openFileIn(Varnu::Str(GetParam().said), openers), GetParam().open);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalWords,
    ::testing::Values(WordCase{"Nothing", "", -1}, WordCase{"TheBannerAlone", "\r\nKelm terminal\r\n>", -1},
                      WordCase{"AnInvitation", "orma\r\nsend file to program orma pages\r\n", 1},
                      WordCase{"InCapitals", "PROGRAM\r\nSEND FILE TO PROGRAM USER SPACE\r\n", 0},
                      WordCase{"AnEchoThatOpensAWebFile", "snd 2:index.html\r\n", 2},
                      WordCase{"ClosedAfterItsInvitation",
                               "send file to program orma pages\r\nfile transfer closed\r\nP\r\n>", -1},
                      WordCase{"ItsStatusLineAlone", "send file to program orma pages\r\n*\r\nC\r\n>", -1},
                      WordCase{"AClosingLineBeforeALaterInvitation",
                               "file transfer closed\r\nP\r\n>\r\nKelm terminal\r\n>orma\r\nsend file to program orma pages\r\n", 1},
                      WordCase{"TheLaterOfTwoInvitations",
                               "send file to program orma pages\r\nfile transfer closed\r\nP\r\n>program\r\nsend file to program user space\r\n", 0},
                      WordCase{"AnUnknownCommandIsNoEnd", "send file to program orma pages\r\nUnknown command\r\n>", 1}));

}  // namespace
}  // namespace ctrljettest

// The one reader of what the terminal types: every byte read once as what it is, and checked
// against what the job asked.
#include <gtest/gtest.h>

#include "ctrlJet/local/terminal/TerminalReader.h"

namespace ctrljettest {
namespace {

using namespace Varnu::CTRLJET;

// The command and the invitation the terminal types before it takes the file. The two requests
// that send a file set the flag, and the two below that only ask for text leave it false.
const TerminalRequest ProgramAsked{u"program", u"send file to program user space", true};
// With an empty invitation, the blocks follow the echo directly. The name holds an 'X', the same
// byte that refuses a unit, so an echo read as replies would show up as a refusal.
const TerminalRequest WebFileAsked{u"snd 2:XBOX.HTM", u"", true};

bVect bytesOf(const std::string& text) { return bVect(text.begin(), text.end()); }

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. Until it has a letter, such a kind gives '?', which matches no expected string.
char letterOf(WordKind kind) {
  switch (kind) {
    case WordKind::Echo: return 'E';
    case WordKind::Invitation: return 'I';
    case WordKind::Acknowledgements: return 'A';
    case WordKind::ClosingLine: return 'C';
    case WordKind::StatusLine: return 'S';
    case WordKind::Prompt: return 'P';
    case WordKind::Banner: return 'B';
    case WordKind::Line: return 'L';
  }
  return '?';
}

// The words, one letter each, and each status line's letter after its S.
std::string wordsOf(const TerminalReader& reader) {
  std::string kinds;
  for (const Varnu::CTRLJET::TerminalWord& word : reader.words()) {
    kinds += letterOf(word.kind);
    // The letter is added so that a stored file and a failed one differ in the string. "PEIACSPP"
    // reads as prompt, echo, invitation, acknowledgements, closing line, status 'P', prompt: the
    // first P after the S is the letter, the second the prompt.
    if (word.kind == WordKind::StatusLine) kinds += static_cast<char>(word.text[0]);
  }
  return kinds;
}

struct WordsCase {
  const char* name;
  TerminalRequest request;
  std::string typed;
  const char* words;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it, the
// parameter would be shown as raw bytes.
void PrintTo(const WordsCase& c, std::ostream* out) { *out << c.name; }

class Words : public ::testing::TestWithParam<WordsCase> {};

TEST_P(Words, AreWhatTheBytesAre) {
  TerminalReader reader(GetParam().request);
  // No block is announced here, so the words have to follow from the typed bytes and the request
  // alone.
  reader.take(bytesOf(GetParam().typed));
  EXPECT_EQ(wordsOf(reader), GetParam().words);
}

// Several cases differ in one condition only. A letter on its own line is a status when the prompt
// follows it, even after other lines, but "P" followed by "PLC busy" is an ordinary line. An echo
// has to be the command itself in either case of letters: "PROGRAM" is one, "Starting user
// program" is not. Stars before the echo belong to the banner or to an earlier copy, and only
// those after it make an acknowledgements word.
INSTANTIATE_TEST_SUITE_P(
    Table, Words,
    ::testing::Values(
        WordsCase{"AWholeProgram", ProgramAsked,
                  ">program\r\nsend file to program user space\r\n********file transfer closed\r\nP\r\n>", "PEIACSPP"},
        WordsCase{"SomethingElseIsNoStatus", ProgramAsked, "Unknown command\r\n>", "LP"},
        WordsCase{"ALineBeforeTheLetter", ProgramAsked, "file transfer closed\r\nPlease wait\r\nF\r\n>", "CLSFP"},
        WordsCase{"ABlankLineBeforeTheLetter", ProgramAsked, "file transfer closed\r\n\r\nP\r\n>", "CLSPP"},
        WordsCase{"ALetterWithoutThePromptIsALine", ProgramAsked, "P\r\nPLC busy\r\n", "LL"},
        WordsCase{"StarsBeforeTheEchoAreTheBannersOwn", ProgramAsked, "\r\n*** Kelm terminal ***\r\n>program\r\n",
                  "LBPE"},
        WordsCase{"StarsOfACopyBeforeTheEchoAreNoWord", WebFileAsked, "**snd 2:XBOX.HTM\r\n*X*", "EA"},
        WordsCase{"AControllerLineEndingLikeTheCommandIsNoEcho", ProgramAsked, ">Starting user program\r\n", "PL"},
        WordsCase{"AnEchoInCapitals", ProgramAsked, "PROGRAM\r\n", "E"},
        WordsCase{"AnInvitationAfterACutEcho", ProgramAsked, "psend file to program user space\r\n", "I"},
        WordsCase{"AFileEndBeforeTheEcho", WebFileAsked, "file transfer closed\r\n>snd 2:XBOX.HTM\r\n", "CPE"}));

struct CheckCase {
  const char* name;
  TerminalRequest request;
  std::vector<size_t> blocks;
  std::string typed;
  bool closing;
  // Zero stands for no status letter read.
  char status;
  // Doubt does not wipe out what was read: a closing line typed twice still leaves the letter 'P'
  // and the file ended, with this set beside them.
  bool inDoubt;
  // A status letter ends the file even without its closing line, though in doubt; an end typed
  // before the echo belongs to an earlier file and ends nothing.
  bool ended;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class Checks : public ::testing::TestWithParam<CheckCase> {};

// The blocks go after the echo (and the invitation): the typed text is fed up to its first '*'
// or 'X', then each block is sent and the rest fed.
TEST_P(Checks, AgainstTheRequest) {
  const CheckCase& c = GetParam();
  TerminalReader reader(c.request);
  // A text with neither character gives npos, the largest size_t, which min turns into the text's
  // length; all of it is then fed before the blocks and the second substr is empty.
  const size_t firstAnswer = std::min(c.typed.find_first_of("*X"), c.typed.size());
  reader.take(bytesOf(c.typed.substr(0, firstAnswer)));
  for (size_t length : c.blocks) reader.blockSent(length);
  reader.take(bytesOf(c.typed.substr(firstAnswer)));
  EXPECT_EQ(reader.closingLine(), c.closing);
  EXPECT_EQ(reader.statusLetter(), static_cast<char16_t>(c.status));
  // The reader's own reason goes into the failure message, and is asked for only when there is a
  // doubt.
  EXPECT_EQ(reader.inDoubt(), c.inDoubt) << (reader.inDoubt() ? Varnu::Str(reader.doubt()).toUtf8() : "");
  EXPECT_EQ(reader.fileEnded(), c.ended);
}

// Echo and invitation, 42 characters. It must hold no '*' or capital 'X', since the test above
// splits the text at the first of these and would announce the blocks too early.
const std::string Opened = "program\r\nsend file to program user space\r\n";

// A block of 128 bytes is two units of 64, so two stars answer it in full and the four of
// AReplyTwice raise the doubt.
INSTANTIATE_TEST_SUITE_P(
    Table, Checks,
    ::testing::Values(
        CheckCase{"Stored", ProgramAsked, {128}, Opened + "**file transfer closed\r\nP\r\n>", true, 'P', false, true},
        CheckCase{"PleaseWaitThenF", ProgramAsked, {128}, Opened + "**file transfer closed\r\nPlease wait\r\nF\r\n>", true, 'F',
                  false, true},
        CheckCase{"PlcBusyThenC", ProgramAsked, {128}, Opened + "**file transfer closed\r\nPLC busy\r\nC\r\n>", true, 'C', false,
                  true},
        CheckCase{"NoiseBeforeTheLetter", ProgramAsked, {128}, Opened + "**file transfer closed\r\n\x13\xf7P\r\n>", true, 0,
                  false, true},
        CheckCase{"AClosingLineTwice", ProgramAsked, {128}, Opened + "**file transfer closed\r\nfile transfer closed\r\nP\r\n>",
                  true, 'P', true, true},
        CheckCase{"AStatusWithoutItsClosingLine", ProgramAsked, {128}, Opened + "**P\r\n>", false, 'P', true, true},
        CheckCase{"AReplyTwice", ProgramAsked, {128}, Opened + "****file transfer closed\r\nP\r\n>", true, 'P', true, true},
        CheckCase{"AnEarlierEndBeforeTheEcho", ProgramAsked, {128}, "file transfer closed\r\nP\r\n>" + Opened + "**",
                  false, 0, false, false},
        CheckCase{"AnEndAfterTheEchoEndsThisFile", WebFileAsked, {}, "snd 2:XBOX.HTM\r\nfile transfer closed\r\n>", true, 0,
                  false, true},
        CheckCase{"AWebFileTwiceClosed", WebFileAsked, {64}, "snd 2:XBOX.HTM\r\n*file transfer closed\r\n>file transfer closed\r\n>",
                  true, 0, true, true}));

struct BlockCase {
  const char* name;
  size_t length;
  std::string reply;
  BlockVerdict verdict;
  // True only with a Taken verdict in this table; a refused or unfinished block is not in the
  // file.
  bool inFile;
  bool inDoubt;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class BlockReplies : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockReplies, SayWhatTheTerminalDidWithTheBlock) {
  const BlockCase& c = GetParam();
  TerminalReader reader(WebFileAsked);
  // The echo has to come first, because stars before it count for nothing.
  reader.take(bytesOf("snd 2:XBOX.HTM\r\n"));
  reader.blockSent(c.length);
  reader.take(bytesOf(c.reply));
  EXPECT_EQ(reader.blockVerdict(), c.verdict);
  EXPECT_EQ(reader.blockInFile(), c.inFile);
  EXPECT_EQ(reader.inDoubt(), c.inDoubt);
}

// Units are 64 bytes, the last one rounded up: 512 bytes need 8 replies, 2500 - 2048 = 452 also
// need 8 (7 * 64 is 448), and 1 byte needs 1. One 'X' among the eight refuses the whole block.
// Replies beyond the count leave the verdict at Taken and raise the doubt, while stars typed after
// the closing line do not count for the block at all.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockReplies,
    ::testing::Values(BlockCase{"EveryUnitTaken", 512, "********", BlockVerdict::Taken, true, false},
                      BlockCase{"AShortLastUnitCounts", 2500 - 2048, "********", BlockVerdict::Taken, true, false},
                      BlockCase{"OneByteIsOneUnit", 1, "*", BlockVerdict::Taken, true, false},
                      BlockCase{"SecondUnitRefused", 512, "*X******", BlockVerdict::Refused, false, false},
                      BlockCase{"EveryUnitRefused", 512, "XXXXXXXX", BlockVerdict::Refused, false, false},
                      BlockCase{"TooFewUnits", 512, "*******", BlockVerdict::NotYet, false, false},
                      BlockCase{"NoReply", 512, "", BlockVerdict::NotYet, false, false},
                      BlockCase{"OneUnitTooMany", 512, "*********", BlockVerdict::Taken, true, true},
                      BlockCase{"ARefusalAfterTheUnits", 512, "********X", BlockVerdict::Taken, true, true},
                      BlockCase{"ClosedAfterTakingTheBlock", 128, "**file transfer closed\r\n", BlockVerdict::Taken, true,
                                false},
                      BlockCase{"ClosedBeforeTheBlock", 128, "file transfer closed\r\n**", BlockVerdict::NotYet, false,
                                true}));

struct CommandAnswerCase {
  const char* name;
  TerminalRequest request;
  std::string typed;
  bool answered;
  const char* lines;  // the answer's lines, each followed by '|'
};

void PrintTo(const CommandAnswerCase& c, std::ostream* out) { *out << c.name; }

class CommandAnswers : public ::testing::TestWithParam<CommandAnswerCase> {};

TEST_P(CommandAnswers, AreTheLinesBetweenTheEchoAndThePromptThatStands) {
  const CommandAnswerCase& c = GetParam();
  TerminalReader reader(c.request);
  reader.take(bytesOf(c.typed));
  std::string lines;
  // The bar after each line makes blank lines visible: "A|B||" is A, B and an empty line. The
  // lines are collected even when the answer is not complete yet.
  for (const Varnu::Str& line : reader.answer()) lines += line.toUtf8() + "|";
  EXPECT_EQ(reader.answered(), c.answered);
  EXPECT_EQ(lines, c.lines);
}

// The last field names the answer to an earlier command, which may be typed again and must not end
// up in the report. SizeAsked names none, so for it the same text is the answer.
const TerminalRequest ReportAsked{u"type 1:\\info.txt", u"", false, u"Unknown command"};
const TerminalRequest SizeAsked{u"getApplication 1,0", u"", false};
const std::string Fetched = ">type 1:\\info.txt\r\n";

// The earlier answer is left out where it comes after a prompt, or after a blank line with its own
// prompt behind it, but stays as a line of the report when more of the report follows it directly.
// A '>' ends the answer only when it stands as a prompt: "loader -> app" and ">> checked" are kept
// whole. With the repeated answer typed but its prompt still to come, the request is not yet
// answered.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandAnswers,
    ::testing::Values(
        CommandAnswerCase{"AReport", ReportAsked, "\r\nKelm terminal\r\n" + Fetched + "A\r\nB\r\n\r\n>", true, "A|B||"},
        CommandAnswerCase{"AnArrowInsideALine", ReportAsked, Fetched + "loader -> app\r\n>", true, "loader -> app|"},
        CommandAnswerCase{"ALineThatBeginsWithTheAngle", ReportAsked, Fetched + "A\r\n>> checked\r\nB\r\n>", true, "A|>> checked|B|"},
        CommandAnswerCase{"TheWakesAnswerAgainAfterThePrompt", ReportAsked, Fetched + "A\r\n>Unknown command\r\n>", true, "A|"},
        CommandAnswerCase{"TheWakesEchoAndAnswerAgainInside", ReportAsked, Fetched + "A\r\n\r\nUnknown command\r\n>B\r\n>", true,
                   "A|B|"},
        CommandAnswerCase{"TheWakesAnswerAgainWithoutItsPromptYet", ReportAsked, Fetched + "A\r\n>Unknown command\r\n", false, "A|"},
        CommandAnswerCase{"TheBannerAgainAfterThePrompt", ReportAsked, Fetched + "A\r\n>\r\nKelm terminal\r\n>", true, "A|"},
        CommandAnswerCase{"TheWakesAnswerTextAsALineOfTheReport", ReportAsked, Fetched + "Unknown command\r\nA\r\n>", true,
                   "Unknown command|A|"},
        CommandAnswerCase{"AnAnswerNotNamedAsEarlierIsTheAnswer", SizeAsked, "getApplication 1,0\r\nUnknown command\r\n>", true,
                   "Unknown command|"},
        CommandAnswerCase{"TheSizeLine", SizeAsked, "getApplication 1,0\r\n2500\r\n>", true, "2500|"},
        CommandAnswerCase{"AnUnaskedLineBeforeTheSizeLine", SizeAsked, "getApplication 1,0\r\nv 12\r\n2500\r\n>", true, "v 12|2500|"},
        CommandAnswerCase{"AnEchoInsideALineIsNoEcho", SizeAsked, "last: getApplication 1,0\r\n2500\r\n>", false, ""}));

// A terminal that types on after the file's end costs the reader a step a byte: no text is read
// again for each byte that comes.
TEST(TerminalReaderWork, IsLinearInWhatCame) {
  // The larger size makes growth show: reading the text again for each byte would take steps in
  // the order of the square of the length.
  for (size_t stars : {10000u, 40000u}) {
    TerminalReader reader(ProgramAsked);
    reader.take(bytesOf(Opened + "file transfer closed\r\n"));
    reader.take(bVect(stars, '*'));
    reader.take(bytesOf(std::string(stars, 'a') + "\r\n"));
    // The sum is the number of bytes fed: the opening, 22 for the closing line with its line end,
    // the stars, as many letters, and the last line end. For 10000 stars that is 20066 bytes, so
    // at most 60198 steps.
    EXPECT_LE(reader.work(), 3 * (Opened.size() + 22 + 2 * stars + 2));
    // The stars answer no block and come after the file's end, hence the doubt; the long line of
    // letters is no status.
    EXPECT_TRUE(reader.inDoubt());
    EXPECT_EQ(reader.statusLetter(), 0);
  }
}

// A block of more units than a line keeps characters is answered by a run that long: the run's
// counts take it whole, and its text stays within a line's bound however long the run.
TEST(TerminalReaderAcknowledgements, CountAWholeLongRunAndKeepALinesWorth) {
  // More than twice the kept length, so a count taken from the kept text would fall short.
  const size_t units = 2 * TerminalReader::LongestKeptLine + 3;
  TerminalReader reader(ProgramAsked);
  reader.take(bytesOf(Opened));
  // At 64 bytes a unit, this block needs exactly as many stars as are fed next.
  reader.blockSent(units * 64);
  reader.take(bVect(units, '*'));
  EXPECT_EQ(reader.blockVerdict(), BlockVerdict::Taken);
  EXPECT_TRUE(reader.blockInFile());
  reader.take(bVect(5, '*'));
  // The five late stars join the same run instead of starting a second word. The assertion stops
  // the test here on a mismatch, before back() is called on what could be an empty list.
  ASSERT_EQ(wordsOf(reader), "EIA");
  const Varnu::CTRLJET::TerminalWord& run = reader.words().back();
  EXPECT_EQ(run.taken, units + 5);
  EXPECT_EQ(run.text.size(), TerminalReader::LongestKeptLine);
  // The five stars beyond the block's units cause the doubt.
  EXPECT_TRUE(reader.inDoubt());
}

}  // namespace
}  // namespace ctrljettest

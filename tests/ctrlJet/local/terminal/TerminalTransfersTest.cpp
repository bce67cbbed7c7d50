// Web-file blocks and upload blocks on a FakeDevice with the virtual clock: block lengths,
// acknowledgement counts and progress, the failure texts, the 5000 ms block limit, an abort
// inside a block and the 240 s bound.
#include <gtest/gtest.h>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/ScriptedLine.h"
#include "ctrlJet/local/terminal/DownloadMode2.h"
#include "ctrlJet/local/terminal/Upload.h"
#include "ctrlJet/local/terminal/WebArea.h"
#include "framework/Excpt.h"
#include "support/TempFolder.h"
#include "support/TempProgramLog.h"

namespace ctrljettest {
namespace {

using namespace Varnu::CTRLJET;
using Answers = std::vector<ScriptedLine::Answer>;
using testsupport::TempFolder;

bVect transferPattern(size_t size) {
  bVect bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

class TerminalTransfers : public ::testing::Test {
 protected:
  TerminalTransfers() {
    line.attach(*job);
    job->open(u"COM1");
    job->shareTerminateRequest(terminate);
    dwlStatus().resetForJob();
  }
  void bannerAt(uint64_t afterMs) { line.feedAt(ScriptedLine::StartMs + afterMs, bytesOf("\r\nKelm terminal\r\n>")); }

  testsupport::TempProgramLog programLog;
  ScriptedLine line;
  TempFolder folder;
  std::unique_ptr<DwlJet> job =
      makeJob({{u"DownloadMode", u"2"}, {u"prgPath", Str((folder / "prog.tvxb").c_str())}}, 3, u"COM1", transferPattern(2500));
  std::shared_ptr<std::atomic<bool>> terminate = std::make_shared<std::atomic<bool>>(false);
  const WebFile page{u"index.html", transferPattern(2500)};
};

// The command, then blocks of 1024, 1024 and 452 bytes taking 16, 16 and 8 acknowledgements.
TEST_F(TerminalTransfers, AWebFileGoesInBlocksWithItsProgress) {
  bannerAt(50);
  std::vector<int32_t> progressAtSend;
  line.answer([&](size_t index, const bVect& sent) {
    progressAtSend.push_back(job->status().snapshot().dwlProgress);
    if (index == 0) return Answers{{1, sent}};
    Answers answers{{1, bVect((sent.size() + 63) / 64, '*')}};
    if (index == 3) answers.push_back({2, bytesOf("file transfer closed\r\n>")});
    return answers;
  });
  ASSERT_TRUE(dwlWebFile(*job, page));
  ASSERT_EQ(line.sent.size(), 4u);
  EXPECT_EQ(line.sent[0].bytes, bytesOf("snd 2:index.html\r\n"));
  EXPECT_EQ(line.sent[1].bytes, bVect(page.bytes.begin(), page.bytes.begin() + 1024));
  EXPECT_EQ(line.sent[3].bytes, bVect(page.bytes.begin() + 2048, page.bytes.end()));
  EXPECT_EQ(progressAtSend, (std::vector<int32_t>{0, 0, 512, 1024}));
  DwlStatus end = job->status().snapshot();
  EXPECT_EQ(end.dwlProgress, 1250);
  EXPECT_EQ(end.dwlPhaseText, Str(u"End download"));
  EXPECT_EQ(end.dwlHintText, Str(u"index.html"));
  EXPECT_TRUE(logged(programLog, "Write <index.html> size kb 2, byte 2500 - #1"));
}

struct WebFailure {
  const char* name;
  uint8_t acknowledgement;  // for the first block
  bool closes;
  const char* logLine;
};

void PrintTo(const WebFailure& f, std::ostream* out) { *out << f.name; }

class WebFileFailures : public TerminalTransfers, public ::testing::WithParamInterface<WebFailure> {};

TEST_P(WebFileFailures, EndWithBadResponse) {
  const WebFailure& f = GetParam();
  bannerAt(50);
  line.answer([&](size_t index, const bVect& sent) {
    if (index == 0) return Answers{};
    Answers answers{{1, bVect((sent.size() + 63) / 64, index == 1 ? f.acknowledgement : '*')}};
    if (f.closes && (index == 3 || f.acknowledgement != '*')) answers.push_back({2, bytesOf("file transfer closed\r\n")});
    return answers;
  });
  EXPECT_FALSE(dwlWebFile(*job, page));
  DwlStatus end = job->status().snapshot();
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Bad response"));
  EXPECT_EQ(end.dwlResultText, Str(u"Bad response"));
  EXPECT_TRUE(logged(programLog, f.logLine));
}

INSTANTIATE_TEST_SUITE_P(Table, WebFileFailures,
                         ::testing::Values(WebFailure{"Refused", 'X', true, "Write cmd error"},
                                           WebFailure{"TooFewAcknowledgements", 0, true, "Write cmd error"},
                                           WebFailure{"NoClosingLine", '*', false, "Bad response"}));

// A terminal that answers the first block with nothing and then types a prompt without a status
// letter every 15 s for ten minutes, each within the wait's quiet: the wait for the file's end keeps
// its one bound of 32 polls of 500 ms; it does not start again at each prompt.
TEST_F(TerminalTransfers, PromptsWithoutALetterDoNotStartTheClosingWaitAgain) {
  bannerAt(50);
  uint64_t blockSentMs = 0;
  line.answer([&](size_t index, const bVect& sent) {
    if (index == 0) return Answers{{1, sent}, {2, bytesOf("send file to program user space\r\n")}};
    if (blockSentMs == 0) {
      blockSentMs = line.monotonicMs();
      for (uint64_t atMs = 1000; atMs < 600000; atMs += 15000)
        line.feedAt(blockSentMs + atMs, bytesOf("Unknown command\r\n>"));
    }
    return Answers{};
  });
  Str phase, result;
  EXPECT_FALSE(dwlProgMode2(*job, false, phase, result));
  EXPECT_EQ(result, Str(u"Bad response"));
  ASSERT_NE(blockSentMs, 0u);
  // The block's wait and its settling on a line that does not fall quiet, 6 s each, then the
  // closing wait once; starting again at each prompt it would last minutes.
  EXPECT_LT(line.monotonicMs() - blockSentMs, 2 * 6000u + 32 * 500 + 2000);
}

// The terminal's answers to the size query and to each block request, the data from image.
class UploadBlocks : public TerminalTransfers {
 protected:
  // promptLateMs: the prompt after the size line comes that much after the line, apart from it.
  void controller(const bVect& image, uint64_t blockDelayMs, size_t extraBytes = 0, uint64_t promptLateMs = 0) {
    bannerAt(150);
    line.answer([=, cursor = size_t(0)](size_t, const bVect& sent) mutable {
      if (sent == bytesOf("getApplication 1,0\r") && promptLateMs > 0)
        return Answers{{1, bytesOf("getApplication 1,0\r\n")},
                       {2, bytesOf(std::to_string(image.size()) + "\r\n")},
                       {2 + promptLateMs, bytesOf(">")}};
      if (sent == bytesOf("getApplication 1,0\r"))
        return Answers{{1, bytesOf("getApplication 1,0\r\n")}, {2, bytesOf(std::to_string(image.size()) + "\r\n>")}};
      const size_t length = std::min<size_t>(1000, image.size() - cursor);
      bVect reply = bytesOf("getApplication 1,1000\r\n");
      reply.insert(reply.end(), image.begin() + static_cast<long>(cursor), image.begin() + static_cast<long>(cursor + length));
      reply.insert(reply.end(), extraBytes, 0x00);
      cursor += length;
      bVect prompt = bytesOf("\r\n>");
      reply.insert(reply.end(), prompt.begin(), prompt.end());
      return Answers{{blockDelayMs, reply}};
    });
  }
  uint64_t lastRequestMs() const { return line.sent.back().atMs; }
};

TEST_F(UploadBlocks, TheImageComesBackWhole) {
  controller(transferPattern(2500), 5);
  EXPECT_EQ(readFlashMode2(*job, false), transferPattern(2500));
  EXPECT_EQ(line.sent.size(), 4u);
}

// The size line's prompt reaches the job after it has flushed its input for the first block, before
// that block's echo: it is no byte of the block, and the image comes back as it is, not shifted.
class LatePrompt : public UploadBlocks, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(LatePrompt, IsNoByteOfTheFirstBlock) {
  controller(transferPattern(2500), 5, 0, GetParam());
  EXPECT_EQ(readFlashMode2(*job, false), transferPattern(2500));
}

INSTANTIATE_TEST_SUITE_P(Delays, LatePrompt, ::testing::Values(1u, 3u, 5u));

// A block whose echo never comes is no block: its bytes are not taken by their count.
TEST_F(UploadBlocks, ABlockWithoutItsEchoIsABlockError) {
  bannerAt(150);
  line.answer([](size_t index, const bVect&) {
    if (index == 0) return Answers{{1, bytesOf("getApplication 1,0\r\n1000\r\n>")}};
    bVect reply = bytesOf("getApplication 1,1000\r?");
    reply.resize(23 + 1000, 0x55);
    const bVect trailer = bytesOf("\r\n>");
    reply.insert(reply.end(), trailer.begin(), trailer.end());
    return Answers{{5, reply}};
  });
  EXPECT_THROW(readFlashMode2(*job, false), Varnu::DeviceError);
}

TEST_F(UploadBlocks, OneByteTooManyIsABlockErrorAfterFiveSeconds) {
  controller(transferPattern(2500), 5, 1);
  try {
    readFlashMode2(*job, false);
    FAIL() << "no block error";
  } catch (const Varnu::DeviceError& e) {
    EXPECT_STREQ(e.what(), "Read block error!");
  }
  EXPECT_GE(line.monotonicMs() - lastRequestMs(), 5000u);
  EXPECT_LT(line.monotonicMs() - lastRequestMs(), 5000u + 50u) << "one poll at most after the limit";
}

// The terminate request comes with the block request; the block's data never does.
TEST_F(UploadBlocks, AnAbortInsideABlockIsSeenWithinOnePoll) {
  bannerAt(150);
  line.answer([this](size_t index, const bVect&) {
    if (index == 0) return Answers{{1, bytesOf("getApplication 1,0\r\n2500\r\n>")}};
    terminate->store(true);
    return Answers{};
  });
  EXPECT_THROW(readFlashMode2(*job, false), DwlJet::Abort);
  EXPECT_LE(line.monotonicMs() - lastRequestMs(), 50u);
}

// A controller this slow is still sending when the bound has passed: nothing is written.
TEST_F(UploadBlocks, TheBoundPassedIsABlockErrorAndTheOldFileStays) {
  TempFolder::write(folder / "prog.tvxb", "old program");
  controller(transferPattern(300000), 4100);
  try {
    runUpload(*job);
    FAIL() << "no block error";
  } catch (const Varnu::DeviceError& e) {
    EXPECT_STREQ(e.what(), "Read block error!");
  }
  EXPECT_EQ(line.sent.size(), 1u + 59u);
  EXPECT_EQ(TempFolder::read(folder / "prog.tvxb"), "old program");
}

}  // namespace
}  // namespace ctrljettest

// The web area through the thread body against the simulated controller's terminal on a pty:
// format, a whole site, single files, and the failures that end the job with the failure texts.
#include <algorithm>
#include <map>

#include "ctrlJet/support/OnController.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;
using Varnu::CTRLJET::WebFile;
using Varnu::CTRLJET::WebFiles;
using WebArea = std::map<std::string, bVect>;

std::string content(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * seed + 7);
  return bytes;
}

class WebAreaEndToEnd : public OnController {
 protected:
  void SetUp() override {
    ctrlsim::Profile profile;
    profile.downloadMode = 2;
    start(profile, faults);
  }
  // The files go to the job as the start read them.
  DwlStatus runWebJob(const WebFiles& files, JobParameters extra = {}) {
    JobParameters params{{u"DownloadMode", u"2"}, {u"Ethernet", u"1"}, {u"UseRemoteDwlFiles", u"1"}};
    for (const auto& [key, value] : extra) params[key] = value;
    return runJob(params, 3, ComName, {}, {}, 0, files);
  }
  WebArea webArea() const {
    return (*sim)->inspect([](ctrlsim::Controller& c) { return c.storage().webArea; });
  }
  // The attempts to send a file so far, each logged as "Write <name> ... - #attempt". A block the
  // terminal did not acknowledge in time (a loaded machine can hold the simulator back that long)
  // sends the file again, as a controller's slow answer would.
  size_t fileAttempts() const {
    const std::vector<std::string> entries = programLog.entries();
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const std::string& entry) {
      return entry.find("\tWrite <") != std::string::npos;
    }));
  }
  std::vector<std::string> faults;
};

TEST_F(WebAreaEndToEnd, FormatOnly) {
  DwlStatus end = runWebJob({}, {{u"OnlyFormat_WEB", u"1"}});
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Erase OK!"));
  EXPECT_EQ(end.dwlResultText.substr(0, 10), u"Erase OK!\n");
  EXPECT_EQ(end.dwlProgress, 1000);
}

// Two site jobs one after the other; each formats and sends on one open, waking the terminal
// with a break before the format and before every file. The job sends the bytes and names it was
// given, in their order; it opens no file.
TEST_F(WebAreaEndToEnd, ASiteArrivesByteForByte) {
  const WebFiles site{{u"index.html", bytesOf(content(2500, 3))},
                      {u"style.css", bytesOf(content(64, 5))},
                      {u"my page.js", bytesOf(content(700, 11))},
                      {u"load_file.html", bytesOf(content(300, 13))}};
  WebArea expected;
  for (const WebFile& file : site) expected[file.name.toUtf8()] = file.bytes;

  for (int run = 0; run < 2; ++run) {
    const size_t breaksBefore = breaks();
    const size_t attemptsBefore = fileAttempts();
    DwlStatus end = runWebJob(site);
    EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
    EXPECT_EQ(end.outcome, DwlOutcome::Success);
    EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download OK!"));
    EXPECT_EQ(end.dwlProgress, 1000);
    EXPECT_EQ(webArea(), expected);
    // The format's break and its closing one, then one before and one after each file's attempt,
    // and for an attempt given up (its acknowledgement late on a busy machine) the one that broke
    // it off, unless the terminal had already said it closed the file.
    const size_t attempts = fileAttempts() - attemptsBefore;
    const size_t givenUp = attempts - expected.size();
    EXPECT_GE(attempts, expected.size());
    EXPECT_GE(breaks() - breaksBefore, 2 + 2 * attempts);
    EXPECT_LE(breaks() - breaksBefore, 2 + 2 * attempts + givenUp);
  }
}

// The terminal's echo of the job's own command holds the closing line's words: the file is not
// taken for closed before its blocks, nor after them before the terminal's own closing line.
TEST_F(WebAreaEndToEnd, ANameHoldingTheClosingLineIsNoClosingLine) {
  const WebFiles site{{u"file transfer closed", bytesOf(content(1500, 3))}, {u"x file transfer closed", {}}};
  DwlStatus end = runWebJob(site);
  EXPECT_EQ(end.outcome, DwlOutcome::Success) << end.dwlResultText.toUtf8();
  EXPECT_EQ(webArea(), (WebArea{{"file transfer closed", site[0].bytes}, {"x file transfer closed", {}}}));
}

TEST_F(WebAreaEndToEnd, SingleFilesWithoutAFormat) {
  ASSERT_EQ(runWebJob({{u"page.html", bytesOf(content(1500, 17))}}, {{u"DwlSingleFile_WEB", u"1"}}).dwlJobState, 2);
  DwlStatus end = runWebJob({{u"empty.bin", {}}}, {{u"DwlSingleFile_WEB", u"1"}});
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download OK!"));
  EXPECT_EQ(webArea(), (WebArea{{"page.html", bytesOf(content(1500, 17))}, {"empty.bin", {}}}));
}

struct WebAreaFailure {
  const char* name;
  std::vector<std::string> faults;
  bool singleFile;
  const char* phase;
  int32_t retryCount;
  size_t filesStored;
};

void PrintTo(const WebAreaFailure& f, std::ostream* out) { *out << f.name; }

class WebAreaFailures : public WebAreaEndToEnd, public ::testing::WithParamInterface<WebAreaFailure> {
 protected:
  void SetUp() override {
    faults = GetParam().faults;
    WebAreaEndToEnd::SetUp();
  }
};

// A site of three one-block files; the second of them is the one the block faults hit.
TEST_P(WebAreaFailures, EndDoneWithTheFailureTexts) {
  const WebAreaFailure& f = GetParam();
  WebFiles site;
  for (const char16_t* name : {u"a.html", u"b.html", u"c.html"}) site.push_back({name, bytesOf(content(200, 3))});
  DwlStatus end = f.singleFile ? runWebJob({}, {{u"DwlSingleFile_WEB", u"1"}}) : runWebJob(site);
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(f.phase));
  EXPECT_EQ(end.dwlResultText.substr(0, end.dwlPhaseText.size() - 10), Str(f.phase).substr(10));
  EXPECT_EQ(end.dwlProgress, 0);
  EXPECT_EQ(end.dwlRetryCount, f.retryCount);
  EXPECT_EQ(webArea().size(), f.filesStored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebAreaFailures,
    ::testing::Values(WebAreaFailure{"NoBanner", {"silent"}, false, "Finished: File transfer error", 1, 0},
                      WebAreaFailure{"NoFormatOk", {"no-format-ok"}, false, "Finished: File transfer error", 1, 0},
                      WebAreaFailure{"SecondFileRefusedThreeTimes", {"nak-block,skip=1,times=3"}, false,
                              "Finished: File transfer error", 4, 1},
                      WebAreaFailure{"SecondFileUnitRefusedThreeTimes", {"refuse-unit,skip=1,times=3"}, false,
                              "Finished: File transfer error", 4, 1},
                      WebAreaFailure{"NoSingleFileGiven", {}, true, "Finished: File transfer error", 1, 0}));

}  // namespace
}  // namespace ctrljettest

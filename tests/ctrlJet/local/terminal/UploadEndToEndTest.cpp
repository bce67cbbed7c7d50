// The upload through the thread body against the simulated controller's terminal on a pty:
// program and pages read back into files, the size phase's failures, the refused modes, the
// output that cannot be written.
#include <filesystem>

#include "ctrlJet/support/OnController.h"
#include "support/TempFolder.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;
using Varnu::CTRLJET::LocalJob;
using testsupport::TempFolder;

bVect uploadImage(size_t size, unsigned seed) {
  bVect bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * seed + 1);
  return bytes;
}

std::string text(const bVect& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string OldProgram = "the user's program";

class UploadEndToEnd : public OnController {
 protected:
  void startController(int32_t downloadMode, const std::vector<std::string>& faults = {}) {
    ctrlsim::Profile profile;
    profile.downloadMode = downloadMode;
    profile.program = uploadImage(2500, 7);
    profile.pages = uploadImage(2500, 13);
    start(profile, faults);
    TempFolder::write(programFile, OldProgram);
  }
  JobParameters params(int32_t downloadMode, const std::filesystem::path& prgPath) const {
    return {{u"DownloadMode", Str(downloadMode)}, {u"prgPath", Str(prgPath.c_str())}};
  }
  DwlStatus runUpload(int32_t target, int32_t downloadMode = 2) {
    auto job = std::make_unique<DwlJet>(ComName, bVect{}, bVect{}, params(downloadMode, programFile), 1, false, false, target);
    std::unique_ptr<LocalJob> handle = LocalJob::start(std::move(job));
    EXPECT_TRUE(handle && handle->join(60000));
    return Varnu::CTRLJET::dwlStatus().snapshot();
  }

  TempFolder folder;
  std::filesystem::path programFile = folder / "prog.tvxb";
  std::filesystem::path pagesFile = folder / "prog.tvxe";
};

struct Selection {
  int32_t target;
  bool program;
  bool pages;
};

class UploadSelections : public UploadEndToEnd, public ::testing::WithParamInterface<Selection> {};

TEST_P(UploadSelections, ReadBackIdentical) {
  const Selection& s = GetParam();
  startController(2);
  DwlStatus end = runUpload(s.target);
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Upload OK!"));
  EXPECT_EQ(end.dwlProgress, 1000);
  EXPECT_EQ(TempFolder::read(programFile), s.program ? text(uploadImage(2500, 7)) : OldProgram);
  EXPECT_EQ(std::filesystem::exists(pagesFile), s.pages);
  if (s.pages) {
    EXPECT_EQ(TempFolder::read(pagesFile), text(uploadImage(2500, 13)));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UploadSelections,
                         ::testing::Values(Selection{0, true, true}, Selection{1, true, false}, Selection{2, false, true}));

TEST_F(UploadEndToEnd, SizeZeroThreeTimesEndsTheUpload) {
  startController(2, {"size-zero,times=3"});
  DwlStatus end = runUpload(1);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Uploading error: Size error"));
  EXPECT_EQ(end.dwlRetryCount, 4);
  EXPECT_EQ(TempFolder::read(programFile), OldProgram);
  for (const char* retry : {"Retry #1", "Retry #2", "Retry #3"}) EXPECT_TRUE(logged(retry)) << retry;
}

// Without its echo the wait for it swallows the size line, the size-line wait of that attempt
// fails too, and the next attempt reads the size.
TEST_F(UploadEndToEnd, AMissingEchoCostsOneAttempt) {
  startController(2, {"no-echo"});
  DwlStatus end = runUpload(1);
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(TempFolder::read(programFile), text(uploadImage(2500, 7)));
}

struct SizeAnswerRow {
  const char* name;
  std::string fault;
};

class SizeAnswerNotAsked : public UploadEndToEnd, public ::testing::WithParamInterface<SizeAnswerRow> {};

// The terminal's replies are the banner, the size query's echo and the size line. Neither the
// digits of a line the query did not ask for, nor an echo that is no line of its own, pass for the
// size's answer: the attempt fails and the next one reads the image whole.
TEST_P(SizeAnswerNotAsked, CostsOneAttempt) {
  startController(2, {GetParam().fault});
  DwlStatus end = runUpload(1);
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(TempFolder::read(programFile), text(uploadImage(2500, 7)));
  // A missing echo counts twice: its own wait and the answer's.
  EXPECT_TRUE(logged("Retry #2") || logged("Retry #3"));
}

INSTANTIATE_TEST_SUITE_P(Rows, SizeAnswerNotAsked,
                         ::testing::Values(SizeAnswerRow{"ALineWithDigitsBeforeTheSizeLine", "say=v 12,on=terminal,skip=2"},
                                           SizeAnswerRow{"NoiseBeforeTheEchoOnItsLine", "noise,on=terminal,skip=1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadEndToEnd, ModesWithoutAReadProtocolAreRefused) {
  for (int32_t mode : {0, 3}) {
    startController(mode);
    DwlStatus end = runUpload(0, mode);
    EXPECT_EQ(end.dwlJobState, 3) << mode;
    EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Uploading error!")) << mode;
    EXPECT_EQ(TempFolder::read(programFile), OldProgram) << mode;
    EXPECT_FALSE(std::filesystem::exists(pagesFile)) << mode;
  }
}

// Mode 1 reads the program only, whatever the selection: the kernel's whole flash area. A kernel
// slow to greet, and a read reply whose CRC is wrong twice, cost time only: the block is read again.
TEST_F(UploadEndToEnd, ModeOneReadsTheWholeAreaThroughTheKernel) {
  for (const std::vector<std::string>& faults :
       {std::vector<std::string>{}, {"late-reply=60,on=kernel,times=1", "bad-checksum,on=kernel,skip=2,times=2"}}) {
    SCOPED_TRACE(faults.size());
    ctrlsim::Profile profile;
    profile.downloadMode = 1;
    profile.flash = {{0x4000, 0x4800}, {0x8000, 0x9000}};
    profile.flashFill = 0x5A;
    start(profile, faults);
    TempFolder::write(programFile, OldProgram);
    JobParameters mode1{{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"1"}, {u"BIROMRate", u"9600"},
                        {u"KernelRate", u"57600"}, {u"InitRam", u"0x0300"}, {u"FlashBaseAddr", u"0x4000"},
                        {u"MinFLASH", u"16384"}, {u"MaxFLASH", u"18432"}, {u"MinFLASH1", u"32768"},
                        {u"MaxFLASH1", u"36864"}, {u"prgPath", Str(programFile.c_str())}};
    auto job = std::make_unique<DwlJet>(ComName, bVect(300, 0x11), bVect{}, mode1, 1, false, false, 0);
    std::unique_ptr<LocalJob> handle = LocalJob::start(std::move(job));
    ASSERT_TRUE(handle && handle->join(60000));
    DwlStatus end = Varnu::CTRLJET::dwlStatus().snapshot();
    EXPECT_EQ(end.dwlJobState, 2) << end.dwlPhaseText.toUtf8();
    EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Upload OK!"));
    EXPECT_EQ(TempFolder::read(programFile), std::string(0x800 + 0x1000, '\x5A'));
    EXPECT_FALSE(std::filesystem::exists(pagesFile));
  }
}

TEST_F(UploadEndToEnd, AnUnwritableOutputIsAnError) {
  startController(2);
  programFile = folder / "gone" / "prog.tvxb";
  DwlStatus end = runUpload(1);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_NE(end.dwlPhaseText, Str(u"Finished: Upload OK!"));
}

}  // namespace
}  // namespace ctrljettest

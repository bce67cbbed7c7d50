#include "ctrlJet/local/terminal/Upload.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include "ctrlJet/local/bootrom/DownloadMode1.h"
#include "ctrlJet/local/LocalFiles.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "ctrlJet/local/terminal/TerminalReader.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint32_t BeforeWakeUpMs = 100;
constexpr int32_t EchoPolls = 20;
constexpr int32_t SizeLinePolls = 40;
constexpr int32_t SizePollMs = 200;
constexpr int32_t SizeAttempts = 3;
constexpr size_t BlockLength = 1000;
constexpr size_t TrailerLength = 3;
constexpr uint64_t UploadBlockTimeoutMs = 5000;
constexpr uint32_t BlockPollMs = 50;
constexpr uint64_t TransferBoundMs = 240000;
constexpr uint32_t BeforeReadMs = 50;
constexpr uint32_t AfterReadMs = 10;

void logUpload(const Str& text) { logMessage(__FILE_NAME__, "DwlJet::readFlashMode2", __LINE__, text); }

const char* kindName(bool pages) { return pages ? "Orma" : "PROG"; }

// "getApplication <digit>,<count>" and the terminator.
bVect uploadCommand(bool pages, const char* count, const char* terminator) {
  std::string text = "getApplication ";
  text.append(pages ? "2" : "1").append(",").append(count).append(terminator);
  return bVect(text.begin(), text.end());
}

[[noreturn]] void sizeError(DwlJet& job, const char* suffix) {
  job.setBreak(true);
  throw DeviceError("DwlJet", "DwlJet::readFlashMode2", __LINE__, STR_MSG_UPLOADING_ERROR + ": " + STR_MSG_SIZE_ERROR + suffix);
}

[[noreturn]] void blockError() {
  throw DeviceError("DwlJet", "DwlJet::readFlashMode2", __LINE__, STR_MSG_READ_BLOCK_ERROR + "!");
}

// One failure of the size phase; the third ends the upload.
void countSizeFailure(DwlJet& job, int32_t& attempt, const char* suffix) {
  ++attempt;
  job.status().update([attempt](DwlStatus& s) { s.dwlRetryCount = attempt; });
  if (attempt > SizeAttempts) sizeError(job, suffix);
}

// The size query's echo, a line of its own, then its answer to the prompt: the size line alone. A
// line the query did not ask for there (a controller's message before the size) leaves the size
// unknown: its digits are never taken for the size.
std::optional<int32_t> sizeAnswered(const TerminalReader& reader) {
  const std::vector<Str>& answer = reader.answer();
  return answer.size() == 1 ? uploadSizeOf(answer.front()) : std::nullopt;
}

int32_t readUploadSize(DwlJet& job, bool pages) {
  int32_t attempt = 1;
  job.status().update([](DwlStatus& s) { s.dwlRetryCount = 1; });
  const bVect query = uploadCommand(pages, "0", "\r");
  const TerminalRequest asked{Str("getApplication ") + (pages ? "2" : "1") + ",0", Str(), false};
  for (;;) {
    logUpload(Str("Retrieving file size ") + kindName(pages) + " - Retry #" + Str(attempt));
    job.flushInput();
    job.writeBlock(query);
    job.processMessages();
    TerminalReader reader(asked);
    if (!job.listen(reader, [&reader] { return reader.echoHeard(); }, EchoPolls, SizePollMs, DwlJet::OnTerminate::Abort))
      countSizeFailure(job, attempt, " (1)");
    if (!job.listen(reader, [&reader] { return reader.answered(); }, SizeLinePolls, SizePollMs, DwlJet::OnTerminate::Abort)) {
      countSizeFailure(job, attempt, " (2)");
      continue;
    }
    if (const std::optional<int32_t> size = sizeAnswered(reader)) return *size;
    countSizeFailure(job, attempt, "");
  }
}

// Where the block's data starts in what came: after the request's echo (the request as the
// terminal echoes it, ended by CR LF, in any case), or npos before it came.
size_t dataStart(const bVect& reply, const bVect& request) {
  bVect echo = request;
  echo.push_back('\n');
  const auto sameLetter = [](uint8_t a, uint8_t b) { return std::tolower(a) == std::tolower(b); };
  const auto at = std::search(reply.begin(), reply.end(), echo.begin(), echo.end(), sameLetter);
  return at == reply.end() ? std::string::npos : static_cast<size_t>(at - reply.begin()) + echo.size();
}

// The data of one block: exactly length bytes after the request's echo, and the trailer, else the
// block error. A byte before the echo (the size line's prompt, come late through a busy line) is not
// the block's: counted as the echo's first byte it would shift the data, and the image would be
// written whole and wrong.
bVect readUploadBlock(DwlJet& job, const bVect& request, size_t length) {
  platform::Clock& clock = platform::clock();
  job.flushInput();
  job.writeBlock(request);
  job.processMessages();
  const uint64_t requestedMs = job.outputGoneMs();
  bVect reply;
  size_t start = std::string::npos;
  // The reply's whole length, once its echo showed where the data starts.
  const auto wanted = [&] { return start == std::string::npos ? SIZE_MAX : start + length + TrailerLength; };
  for (;;) {
    if (job.terminated()) {
      job.setBreak(true);
      throw DwlJet::Abort();
    }
    for (bVect byte = job.readBytes(1); !byte.empty(); byte = job.readBytes(1)) reply.push_back(byte.front());
    start = dataStart(reply, request);
    if (reply.size() == wanted()) break;
    if (clock.monotonicMs() - requestedMs >= UploadBlockTimeoutMs) blockError();
    job.pollWindow(BlockPollMs, [&] { return reply.size() < wanted() && reply.size() + job.rxBuffer.size() >= wanted(); });
  }
  return bVect(reply.begin() + static_cast<long>(start), reply.begin() + static_cast<long>(start + length));
}

bVect readUploadBlocks(DwlJet& job, bool pages, int32_t size) {
  platform::Clock& clock = platform::clock();
  job.progressDivisor = std::max<uint32_t>(1, static_cast<uint32_t>(size) / BlockLength);
  job.status().update([](DwlStatus& s) { s.dwlRetryCount = 1; });
  job.flushInput();
  const bVect request = uploadCommand(pages, "1000", "\r");
  size_t remaining = static_cast<size_t>(size);
  const uint64_t startMs = clock.monotonicMs();
  bVect image;
  for (unsigned block = 1; remaining != 0; ++block) {
    // A read that outlived its bound is not a complete image: it is never written as one.
    if (block > 1 && clock.monotonicMs() - startMs > TransferBoundMs) blockError();
    if (job.terminated()) {
      job.setBreak(true);
      throw DwlJet::Abort();
    }
    const size_t length = std::min(remaining, BlockLength);
    job.status().update([&](DwlStatus& s) {
      s.dwlProgress = static_cast<int32_t>(length * block / job.progressDivisor);
      s.dwlPhaseText = STR_MSG_READING_BLOCK + " " + Str(block);
    });
    const bVect data = readUploadBlock(job, request, length);
    image.insert(image.end(), data.begin(), data.end());
    remaining -= length;
  }
  job.setBreak(true);
  return image;
}

// The kernel's whole flash area, after its hello.
bVect readThroughKernel(DwlJet& job) {
  job.setBaudRate(job.intParam(u"KernelRate"));
  if (greetKernel(job) == Greeting::Unanswered)
    throw DeviceError("DwlJet", "DwlJet::dwlProgExtractFromController", __LINE__, STR_MSG_DOWNLOAD_PROGRAM_HANDSHAKE_ERROR);
  return readFlashMode1(job, 0);
}

bVect dwlProgExtractFromController(DwlJet& job, bool pages) {
  job.pause(BeforeReadMs);
  job.status().setPhase(STR_MSG_START_READING_FLASH);
  bVect image = job.downloadMode == 1 ? readThroughKernel(job) : readFlashMode2(job, pages);
  job.pause(AfterReadMs);
  return image;
}

void uploadInto(DwlJet& job, bool pages, const Str& path) {
  job.status().setProgress(0);
  writeUploadFile(path, dwlProgExtractFromController(job, pages));
}

}  // namespace

std::optional<int32_t> uploadSizeOf(const Str& sizeLine) {
  int64_t size = 0;
  for (char16_t unit : sizeLine) {
    if (unit < u'0' || unit > u'9') continue;
    size = size * 10 + (unit - u'0');
    if (size > std::numeric_limits<int32_t>::max()) return std::nullopt;
  }
  if (size == 0) return std::nullopt;
  return static_cast<int32_t>(size);
}

bVect readFlashMode2(DwlJet& job, bool pages) {
  job.setBaudRate(TerminalRate);
  job.pause(BeforeWakeUpMs);
  job.processMessages();
  job.status().setPhase(pages ? STR_MSG_UPLOADING_ORMA_FILE : STR_MSG_UPLOADING_APPLICATION_FILE);
  logUpload(Str("Start uploading ") + kindName(pages));
  job.flushInput();
  job.wakeTerminalWithBreaks();
  job.status().setPhase(pages ? Str("Orma - ") + STR_MSG_RETRIEVING_FILE_SIZE
                              : STR_MSG_PROGRAM + " - " + STR_MSG_RETRIEVING_FILE_SIZE);
  return readUploadBlocks(job, pages, readUploadSize(job, pages));
}

void runUpload(DwlJet& job) {
  // Modes 0 and 3 have no read protocol: an empty file written over the user's program would
  // be reported as a successful upload.
  if (job.downloadMode != 1 && job.downloadMode != 2)
    throw DeviceError("DwlJet", "DwlJet::Execute", __LINE__, STR_MSG_UPLOADING_ERROR + "!");
  const Str programPath = job.param(u"prgPath");
  if (job.downloadMode == 1) {
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Extabiling connection and download kernel... ");
    dwlKernelMode1(job);
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Reading Program... ");
    uploadInto(job, false, programPath);
    return;
  }
  const int32_t target = job.uploadTarget;
  if (target == 0 || target == 1) {
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Reading Program... ");
    uploadInto(job, false, programPath);
  }
  if (target == 0 || target == 2) uploadInto(job, true, pagesPathOf(programPath));
  if (target >= 0 && target <= 2) job.status().setProgress(1000);
}

}  // namespace Varnu::CTRLJET

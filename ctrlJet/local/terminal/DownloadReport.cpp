#include "ctrlJet/local/terminal/DownloadReport.h"

#include <string>

#include "ctrlJet/local/terminal/DownloadMode3.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "links/usb/RootFile.h"
#include "links/usb/UsbDeviceFinder.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/ShellOpen.h"
#include "platform/Utf8.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint32_t ReportStep = 18;
constexpr int32_t ReportRestartPauses = 10;
constexpr uint32_t ReportRestartPauseMs = 500;
constexpr int32_t ReportReopenTries = 25;
constexpr uint32_t BeforeFetchMs = 1000;
constexpr uint32_t BeforeVolumeReadMs = 3000;
constexpr uint32_t ReportReopenPauseMs = 800;
constexpr uint32_t ReportAfterCommandMs = 100;
constexpr uint32_t FetchPollMs = 100;
// The quiet after the terminal's prompt that ends the report.
constexpr int32_t PromptQuietPolls = 5;
// The whole fetch: ten times the 20 empty polls once taken for the report's end, as every
// terminal wait's deadline is ten times its quiet.
constexpr uint64_t FetchDeadlineMs = 10 * 20 * FetchPollMs;
const char* const FetchCommand = "type 1:\\info.txt\r\n";

void addProgress(DwlJet& job, int64_t amount) {
  job.status().update([amount](DwlStatus& s) { s.dwlProgress += static_cast<int32_t>(amount); });
}

// The terminal's prompt: a ">" that starts a line and ends what came so far.
bool endsWithPrompt(const Str& text) {
  const size_t size = text.size();
  return size >= 2 && text[size - 1] == u'>' && (text[size - 2] == u'\n' || text[size - 2] == u'\r');
}

// The typed report to its end: the terminal's prompt at the start of a line, with nothing after it
// for half a second. A ">" inside the report ("loader -> app") does not end it, nor does a pause
// while it is typed, nor a report the terminal types only once it has one; the fetch's deadline
// ends a report that never gets its prompt. Every pass moves the progress on. An abort does not
// shorten it.
Str readTypedReport(DwlJet& job) {
  job.flushInput();
  const std::string command(FetchCommand);
  job.writeBlock(bVect(command.begin(), command.end()));
  job.processMessages();
  job.pause(ReportAfterCommandMs);
  platform::Clock& clock = platform::clock();
  const uint64_t deadline = clock.monotonicMs() + FetchDeadlineMs;
  Str text;
  const auto dataWaiting = [&job] { return !job.rxBuffer.empty(); };
  for (int32_t quietAfterPrompt = 0; quietAfterPrompt < PromptQuietPolls && clock.monotonicMs() < deadline;) {
    const bVect byte = job.readBytes(1);
    addProgress(job, job.progressDivisor);
    if (!byte.empty()) {
      text << static_cast<char>(byte[0]);
      quietAfterPrompt = 0;
    } else if (!job.pollWindow(FetchPollMs, dataWaiting) && endsWithPrompt(text)) {
      ++quietAfterPrompt;
    }
  }
  return text.replaceAll(u">", u"");
}

std::vector<Str> linesOf(const Str& text) {
  std::vector<Str> lines;
  Str line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit != u'\r' && unit != u'\n') {
      line.push_back(unit);
      continue;
    }
    if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Beside the program file, its extension replaced by ".txt"; Windows-1252, CR LF, no BOM.
// A report that cannot be saved or opened stays published all the same.
void saveAndOpen(DwlJet& job, const Str& report) {
  std::string path = platform::toNativePath(job.param(u"prgPath"));
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  path += ".txt";
  const std::string bytes = report.toAnsi();
  if (platform::writeFileAtomically(path, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())))
    platform::shellOpen(path);
}

void publishReport(DwlJet& job, const Str& typed) {
  const Str report = cleanedReport(typed);
  job.status().update([&report](DwlStatus& s) {
    s.dwlInfoText = report;
    s.dwlProgress = 1000;
  });
  if (job.showReport) saveAndOpen(job, report);
}

void endProgrammed(DwlJet& job, const Str& phase) {
  job.status().end(JobDone, DwlOutcome::Success, [&phase](DwlStatus& s) {
    s.dwlProgress = 1000;
    s.dwlPhaseText = phase;
  });
}

void waitForRestart(DwlJet& job, const Str& phase) {
  job.status().update([&phase](DwlStatus& s) {
    s.dwlProgress = 0;
    s.dwlPhaseText = phase + "...";
  });
  job.progressDivisor = ReportStep;
  for (int32_t pause = 0; pause < ReportRestartPauses; ++pause) {
    job.pause(ReportRestartPauseMs);
    addProgress(job, ReportStep);
  }
}

// The root of the controller's volume as the drive list keeps it; empty when it is not there.
Str controllerVolume() {
  DriveList drives;
  listUsbDrives(&drives);
  const int index = findDeviceDrive(&drives);
  return index < 0 ? Str() : drives[static_cast<size_t>(index)].root;
}

// The port or the volume, whichever comes back first, 25 tries 800 ms apart.
Str recoverPortOrVolume(DwlJet& job) {
  Str volume = controllerVolume();
  int32_t failed = 0;
  while (!job.isOpen() && volume.empty() && failed < ReportReopenTries) {
    try {
      job.open(job.comName);
    } catch (...) {
      // The port still away is one more failed try.
    }
    volume = controllerVolume();
    job.processMessages();
    if (!job.isOpen() && volume.empty()) {
      job.pause(ReportReopenPauseMs);
      ++failed;
    }
    addProgress(job, ReportStep);
  }
  addProgress(job, static_cast<int64_t>(ReportStep) * (ReportReopenTries - failed));
  return volume;
}

void logReport(int line, const std::string& text) {
  logMessage("DwlJet", "DwlJet::makeReportMode2", line, Str(platform::utf8ToUtf16("Report: " + text)));
}

// How the read of the volume's report ended: read, or none on the volume, when neither is set.
struct VolumeRead {
  bool driveGone = false;
  std::string failure;  // why a report the volume may hold could not be read
};

// The volume's own report, published as the file holds it: opened where it is on a mounted
// volume, else saved beside the program file and opened there, like a report the terminal typed.
// The listing comes after the pause: a volume mounted only then has its root by now. A drive that
// left by then is taken as a controller that did not come back; a volume without a report
// publishes nothing.
VolumeRead reportFromVolume(DwlJet& job) {
  job.pause(BeforeVolumeReadMs);
  const std::string root = platform::toNativePath(controllerVolume());
  if (root.empty()) {
    logReport(__LINE__, "the controller's drive left before its info.txt was read");
    return {true, {}};
  }
  const RootFile file = readRootFile(root, "info.txt");
  if (file.found == RootFile::Found::unreadable) {
    logReport(__LINE__, "cannot read info.txt of the controller's drive: " + file.failure);
    return {false, file.failure};
  }
  if (file.found == RootFile::Found::absent) {
    logReport(__LINE__, "no info.txt on the controller's drive " + root);
    return {};
  }
  logReport(__LINE__, "info.txt read from the controller's drive " + root);
  Str report;
  for (const Str& line : linesOf(Str(file.bytes.data(), static_cast<unsigned>(file.bytes.size())))) report << line << "\r\n";
  job.status().update([&report](DwlStatus& s) { s.dwlInfoText = report; });
  if (!job.showReport) return {};
  if (file.path.empty()) saveAndOpen(job, report);
  else platform::shellOpen(file.path);
  return {};
}

// A report on the drive that could not be read leaves "updated" and "NO UPDATE" apart from each
// other unknown: the run fails, naming the device and the reason, though the download went.
void endUnread(DwlJet& job, const std::string& failure) {
  const Str reason = STR_MSG_GENERATION_REPORT_ERROR + ": " + Str(platform::utf8ToUtf16(failure));
  job.status().end(JobDone, DwlOutcome::Failure, [&reason](DwlStatus& s) {
    s.dwlProgress = 1000;
    s.dwlPhaseText = STR_MSG_GENERATION_REPORT_ERROR;
    s.dwlResultText = reason;
  });
}

}  // namespace

Str cleanedReport(const Str& typed) {
  std::vector<Str> lines = linesOf(typed);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].toLower() != Str(u"type 1:\\info.txt")) continue;
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(i) + 1);
    if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    break;
  }
  Str report;
  for (const Str& line : lines) report << line << "\r\n";
  return report;
}

Str getMode3InfoFile(DwlJet& job) {
  job.setBaudRate(TerminalRate);
  job.flushInput();
  job.writeBlock({'\r'});
  Str reply;
  if (!job.waitReplyText(reply, 10, 200, u"Unknown command", false, DwlJet::OnTerminate::RunOn))
    throw DeviceError("DwlJet", "DwlJet::getMode3InfoFile", __LINE__, STR_MSG_CONNECTION_ERROR + " (Info)");
  return readTypedReport(job);
}

void makeReportMode3(DwlJet& job) {
  if (!job.resultModeReport && !job.showReport) return endProgrammed(job, STR_MSG_PROGRAMMATION_END);
  waitForRestart(job, STR_MSG_GENERATING_REPORT);
  const int32_t failed = reopenJobPort(job, false);
  addProgress(job, static_cast<int64_t>(ReportStep) * (ReportReopenTries - failed));
  if (!job.isOpen()) {
    endProgrammed(job, STR_MSG_GENERATION_REPORT_ERROR);
    return job.close();
  }
  job.status().setPhase(STR_MSG_GENERATING_REPORT + "...");
  job.pause(BeforeFetchMs);
  const Str typed = getMode3InfoFile(job);
  job.close();
  publishReport(job, typed);
  endProgrammed(job, STR_MSG_PROGRAMMATION_END);
}

Str getMode2InfoFile(DwlJet& job) {
  job.setBaudRate(TerminalRate);
  job.flushInput();
  job.setBreak(true);
  Str typed = readTypedReport(job);
  job.setBreak(true);
  return typed;
}

void makeReportMode2(DwlJet& job) {
  const bool asked = job.resultModeReport || job.showReport;
  waitForRestart(job, STR_MSG_PROGRAMMING_DEVICE);
  const Str volume = recoverPortOrVolume(job);
  if (job.isOpen()) {
    if (asked) {
      job.status().setPhase(STR_MSG_GENERATING_REPORT + "...");
      job.pause(BeforeFetchMs);
      const Str typed = getMode2InfoFile(job);
      job.close();
      publishReport(job, typed);
    }
    return endProgrammed(job, STR_MSG_PROGRAMMATION_END);
  }
  if (!volume.empty()) {
    job.status().setProgress(1000);
    const VolumeRead read = asked ? reportFromVolume(job) : VolumeRead{};
    if (!read.failure.empty()) return endUnread(job, read.failure);
    return endProgrammed(job, read.driveGone ? STR_MSG_GENERATION_REPORT_ERROR : STR_MSG_PROGRAMMATION_END);
  }
  job.status().end(JobDone, DwlOutcome::Success, [asked](DwlStatus& s) {
    s.dwlPhaseText = asked ? STR_MSG_GENERATION_REPORT_ERROR : STR_MSG_PROGRAMMATION_END;
  });
  job.close();
}

}  // namespace Varnu::CTRLJET

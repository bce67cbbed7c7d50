#include "ctrlJet/local/terminal/DownloadReport.h"

#include <algorithm>
#include <string>

#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/terminal/DownloadMode3.h"
#include "ctrlJet/local/terminal/LineScan.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "ctrlJet/local/terminal/TerminalReader.h"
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
// A terminal that types nothing for this long has stopped: ten times the 2 s of silence once
// taken for the report's end, so a report typed with pauses, or begun late, is read on.
constexpr uint64_t ReportSilenceMs = 10 * 20 * FetchPollMs;
// The whole read, well past any real report (a few lines, typed with pauses of seconds).
constexpr int32_t ReportBoundSeconds = 120;
const char* const FetchCommand = "type 1:\\info.txt\r\n";
const Str FetchEcho(u"type 1:\\info.txt");
// The terminal's answer to an empty line, which wakes it.
// A wake that found the terminal typing but not yet its answer wakes it once more.
constexpr int32_t WakeTries = 2;
constexpr int32_t ReportWakePolls = 10;
constexpr int32_t ReportWakePollMs = 200;

void addProgress(DwlJet& job, int64_t amount) {
  job.status().update([amount](DwlStatus& s) { s.dwlProgress += static_cast<int32_t>(amount); });
}

void logReport(int line, const Str& text) { logMessage("DwlJet", "DwlJet::makeReport", line, Str(u"Report: ") + text); }

// A report of blanks and line ends only says nothing of the update: it is no report, typed or on
// the drive.
bool holdsText(const Str& body) {
  return std::any_of(body.begin(), body.end(), [](char16_t unit) { return unit > u' '; });
}

bool holdsText(const std::vector<Str>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const Str& line) { return holdsText(line); });
}

// The report's lines and the terminal's prompt standing after them.
bool typedToPrompt(const TerminalReader& reader) { return reader.answered() && holdsText(reader.answer()); }

// Typed after the echo: the report's lines so far, or the line under way.
bool reportBegun(const TerminalReader& reader) {
  return holdsText(reader.answer()) || (reader.echoHeard() && holdsText(reader.lineUnderWay()));
}

Str whyNotWhole(const TerminalReader& reader) {
  return reportBegun(reader) ? localText(LocalText::STR_MSG_REPORT_CUT) : localText(LocalText::STR_MSG_REPORT_NOT_TYPED);
}

// The typed report to its end: the terminal's prompt after the report, with nothing after it for
// half a second. A ">" inside the report ("loader -> app") does not end it, nor one that began a
// line of it, nor a pause while it is typed, nor the prompt of a banner typed before the echo, nor
// a late copy of the wake's answer or of the banner. It is read on while bytes keep coming; a
// silence of 20 s without that end, or a read past its bound, leaves no whole report. Every pass
// moves the progress on. An abort does not shorten it.
ReportRead readTypedReport(DwlJet& job, const TerminalRequest& fetch) {
  job.flushInput();
  const std::string command(FetchCommand);
  job.writeBlock(bVect(command.begin(), command.end()));
  job.processMessages();
  const uint64_t startMs = job.outputGoneMs();
  job.pause(ReportAfterCommandMs);
  platform::Clock& clock = platform::clock();
  uint64_t lastByteMs = startMs;
  TerminalReader reader(fetch);
  size_t typed = 0;
  const auto dataWaiting = [&job] { return !job.rxBuffer.empty(); };
  for (int32_t quietAfterPrompt = 0; quietAfterPrompt < PromptQuietPolls;) {
    const uint64_t nowMs = clock.monotonicMs();
    if (nowMs - startMs >= ReportBoundSeconds * uint64_t{1000})
      return {{}, typed, localText(LocalText::STR_MSG_REPORT_PAST_BOUND, ReportBoundSeconds)};
    if (nowMs - lastByteMs >= ReportSilenceMs) return {{}, typed, whyNotWhole(reader)};
    const bVect byte = job.readBytes(1);
    addProgress(job, job.progressDivisor);
    if (!byte.empty()) {
      reader.take(byte);
      ++typed;
      lastByteMs = clock.monotonicMs();
      quietAfterPrompt = 0;
    } else if (!job.pollWindow(FetchPollMs, dataWaiting) && typedToPrompt(reader)) {
      ++quietAfterPrompt;
    }
  }
  return {publishedReport(reader.answer()), typed, {}};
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

void endProgrammed(DwlJet& job, const Str& phase) {
  job.status().end(JobDone, DwlOutcome::Success, [&phase](DwlStatus& s) {
    s.dwlProgress = 1000;
    s.dwlPhaseText = phase;
  });
}

// A report asked for and not read whole leaves "updated" and "NO UPDATE" apart from each other
// unknown: the run fails with the reason, though the download went.
void endWithoutReport(DwlJet& job, const Str& reason) {
  logReport(__LINE__, reason);
  const Str result = STR_MSG_GENERATION_REPORT_ERROR + ": " + reason;
  job.status().end(JobDone, DwlOutcome::Failure, [&result](DwlStatus& s) {
    s.dwlProgress = 1000;
    s.dwlPhaseText = STR_MSG_GENERATION_REPORT_ERROR;
    s.dwlResultText = result;
  });
}

// The run ends done only on the bytes readTypedReport ended on: the echo of the fetch command,
// the report's lines and the terminal's prompt after them, with quiet after it.
void endWithTypedReport(DwlJet& job, const ReportRead& read) {
  if (!read.failure.empty()) {
    logReport(__LINE__, Str(u"typed ") << static_cast<unsigned>(read.typed) << " characters, no whole report");
    return endWithoutReport(job, read.failure);
  }
  const Str& report = read.report;
  job.status().update([&report](DwlStatus& s) {
    s.dwlInfoText = report;
    s.dwlProgress = 1000;
  });
  if (job.showReport) saveAndOpen(job, report);
  endProgrammed(job, STR_MSG_PROGRAMMATION_END);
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

// The port, found by the job's USB search, or the volume, whichever comes back first: 25 tries
// 800 ms apart, and no longer than those 25 pauses in all, however long the searches take. The
// search leaves a drive the controller shows where it is: its report is read there.
Str recoverPortOrVolume(DwlJet& job) {
  platform::Clock& clock = platform::clock();
  const uint64_t deadline = clock.monotonicMs() + uint64_t{ReportReopenTries} * ReportReopenPauseMs;
  Str volume = controllerVolume();
  int32_t failed = 0;
  while (!job.isOpen() && volume.empty() && failed < ReportReopenTries) {
    openControllerPortAgain(job, false);
    volume = controllerVolume();
    job.processMessages();
    addProgress(job, ReportStep);
    if (job.isOpen() || !volume.empty()) break;
    ++failed;
    if (clock.monotonicMs() >= deadline) return volume;
    job.pause(ReportReopenPauseMs);
  }
  addProgress(job, static_cast<int64_t>(ReportStep) * (ReportReopenTries - failed));
  return volume;
}

// The volume's own report, published as the file holds it: opened where it is on a mounted
// volume, else saved beside the program file and opened there, like a report the terminal typed.
// The listing comes after the pause: a volume mounted only then has its root by now. Why there is
// no report read, or nothing when it was read and published.
Str reportFromVolume(DwlJet& job) {
  job.pause(BeforeVolumeReadMs);
  const std::string root = platform::toNativePath(controllerVolume());
  if (root.empty()) return localText(LocalText::STR_MSG_REPORT_DRIVE_LEFT);
  const RootFile file = readRootFile(root, "info.txt");
  if (file.found == RootFile::Found::unreadable) {
    logReport(__LINE__, Str(platform::utf8ToUtf16("cannot read info.txt of the controller's drive: " + file.failure)));
    return Str(platform::utf8ToUtf16(file.failure));
  }
  if (file.found == RootFile::Found::absent) {
    logReport(__LINE__, Str(platform::utf8ToUtf16("no info.txt on the controller's drive " + root)));
    return localText(LocalText::STR_MSG_REPORT_NO_INFO_FILE);
  }
  logReport(__LINE__, Str(platform::utf8ToUtf16("info.txt read from the controller's drive " + root)));
  const Str text(file.bytes.data(), static_cast<unsigned>(file.bytes.size()));
  if (!holdsText(text)) return localText(LocalText::STR_MSG_REPORT_INFO_FILE_BLANK);
  Str report;
  for (const Str& line : linesOf(text)) report << line << "\r\n";
  job.status().update([&report](DwlStatus& s) { s.dwlInfoText = report; });
  if (!job.showReport) return {};
  if (file.path.empty()) saveAndOpen(job, report);
  else platform::shellOpen(file.path);
  return {};
}

// The run ends done only on the report the controller's drive holds, read whole.
void endWithVolumeReport(DwlJet& job) {
  const Str failure = reportFromVolume(job);
  if (!failure.empty()) return endWithoutReport(job, failure);
  endProgrammed(job, STR_MSG_PROGRAMMATION_END);
}

}  // namespace

Str publishedReport(const std::vector<Str>& lines) {
  const bool blankFirst = !lines.empty() && lines.front().empty();
  Str report;
  for (auto line = lines.begin() + (blankFirst ? 1 : 0); line != lines.end(); ++line) report << *line << "\r\n";
  return report;
}

// The terminal answers an empty line with its echo, then its answer. One that paused within it as
// long as the wake waits is woken again: the fetch goes only after an answer, and whatever the
// terminal still types of the wakes comes before the fetch's echo or is none of the report's.
ReportRead getMode3InfoFile(DwlJet& job) {
  job.setBaudRate(TerminalRate);
  job.flushInput();
  TerminalReader reader;
  LineScan lines(reader);
  const auto answered = [&lines] { return lines.cameEqualTo(TerminalUnknownCommand); };
  for (int32_t wake = 0; wake < WakeTries; ++wake) {
    job.writeBlock({'\r'});
    if (job.listen(reader, answered, ReportWakePolls, ReportWakePollMs, DwlJet::OnTerminate::RunOn))
      return readTypedReport(job, {FetchEcho, Str(), false, TerminalUnknownCommand});
    logReport(__LINE__, Str(u"no answer to the wake, read: ") + Str(static_cast<unsigned>(reader.words().size())) + " words");
  }
  throw DeviceError("DwlJet", "DwlJet::getMode3InfoFile", __LINE__, STR_MSG_CONNECTION_ERROR + " (Info)");
}

void makeReportMode3(DwlJet& job) {
  if (!job.resultModeReport && !job.showReport) return endProgrammed(job, STR_MSG_PROGRAMMATION_END);
  waitForRestart(job, STR_MSG_GENERATING_REPORT);
  const int32_t failed = reopenJobPort(job, false);
  addProgress(job, static_cast<int64_t>(ReportStep) * (ReportReopenTries - failed));
  if (!job.isOpen()) return endWithoutReport(job, localText(LocalText::STR_MSG_REPORT_CONTROLLER_NOT_BACK));
  job.status().setPhase(STR_MSG_GENERATING_REPORT + "...");
  job.pause(BeforeFetchMs);
  const ReportRead read = getMode3InfoFile(job);
  job.close();
  endWithTypedReport(job, read);
}

ReportRead getMode2InfoFile(DwlJet& job) {
  job.setBaudRate(TerminalRate);
  job.flushInput();
  job.setBreak(true);
  ReportRead read = readTypedReport(job, {FetchEcho, Str(), false});
  job.setBreak(true);
  return read;
}

void makeReportMode2(DwlJet& job) {
  const bool asked = job.resultModeReport || job.showReport;
  waitForRestart(job, STR_MSG_PROGRAMMING_DEVICE);
  const Str volume = recoverPortOrVolume(job);
  if (job.isOpen() && asked) {
    job.status().setPhase(STR_MSG_GENERATING_REPORT + "...");
    job.pause(BeforeFetchMs);
    const ReportRead read = getMode2InfoFile(job);
    job.close();
    return endWithTypedReport(job, read);
  }
  if (job.isOpen()) return endProgrammed(job, STR_MSG_PROGRAMMATION_END);
  if (!volume.empty()) {
    job.status().setProgress(1000);
    return asked ? endWithVolumeReport(job) : endProgrammed(job, STR_MSG_PROGRAMMATION_END);
  }
  job.close();
  if (asked) return endWithoutReport(job, localText(LocalText::STR_MSG_REPORT_CONTROLLER_NOT_BACK));
  job.status().end(JobDone, DwlOutcome::Success, [](DwlStatus& s) { s.dwlPhaseText = STR_MSG_PROGRAMMATION_END; });
}

}  // namespace Varnu::CTRLJET

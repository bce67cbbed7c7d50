#include "ctrlJet/local/terminal/DownloadReport.h"

#include <algorithm>
#include <string>

#include "ctrlJet/local/LocalTexts.h"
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
// A terminal that types nothing for this long has stopped: ten times the 2 s of silence once
// taken for the report's end, so a report typed with pauses, or begun late, is read on.
constexpr uint64_t ReportSilenceMs = 10 * 20 * FetchPollMs;
// The whole read, well past any real report (a few lines, typed with pauses of seconds).
constexpr int32_t ReportBoundSeconds = 120;
const char* const FetchCommand = "type 1:\\info.txt\r\n";
const Str FetchEcho(u"type 1:\\info.txt");
// The terminal's answer to an empty line, which wakes it; the line and the prompt after it.
const Str WakeAnswer(u"unknown command");
// A wake that found the terminal typing but not yet its answer wakes it once more.
constexpr int32_t WakeTries = 2;

void addProgress(DwlJet& job, int64_t amount) {
  job.status().update([amount](DwlStatus& s) { s.dwlProgress += static_cast<int32_t>(amount); });
}

void logReport(int line, const Str& text) { logMessage("DwlJet", "DwlJet::makeReport", line, Str(u"Report: ") + text); }

// The terminal's prompt: a ">" that starts a line and ends what came so far.
bool endsWithPrompt(const Str& text) {
  const size_t size = text.size();
  return size >= 2 && text[size - 1] == u'>' && (text[size - 2] == u'\n' || text[size - 2] == u'\r');
}

bool isLineEnd(char16_t unit) { return unit == u'\r' || unit == u'\n'; }

// Where the wake's answer that starts at a line's start at `at` ends with its prompt; npos when
// none does.
size_t wakeAnswerEnd(const Str& lower, size_t at) {
  if ((at > 0 && !isLineEnd(lower[at - 1])) || lower.compare(at, WakeAnswer.size(), WakeAnswer) != 0) return Str::npos;
  size_t end = at + WakeAnswer.size();
  while (end < lower.size() && isLineEnd(lower[end])) ++end;
  return end > at + WakeAnswer.size() && end < lower.size() && lower[end] == u'>' ? end + 1 : Str::npos;
}

// The answer to an empty line, typed again late (a copy of the wake's own, or the terminal's answer
// to a line it did not know), answers no fetch: neither it nor its prompt is the report's. Right
// after a prompt, the line ends before it go with it, so that the prompt still ends the text.
Str withoutWakeAnswers(const Str& text) {
  const Str lower = text.toLower();
  Str kept;
  for (size_t at = 0; at < text.size();) {
    const size_t end = wakeAnswerEnd(lower, at);
    if (end == Str::npos) {
      kept.push_back(text[at++]);
      continue;
    }
    size_t before = kept.size();
    while (before > 0 && isLineEnd(kept[before - 1])) --before;
    if (before > 0 && kept[before - 1] == u'>') kept.resize(before);
    at = end;
  }
  return kept;
}

// What the terminal typed after the echo of the fetch command and its line end, without a prompt
// that ends it; nothing while the echo has not come whole (a banner typed before it is no report).
Str reportBody(const Str& typed) {
  const size_t echo = typed.toLower().find(FetchEcho);
  const size_t start = echo == Str::npos ? Str::npos : echo + FetchEcho.size();
  if (start >= typed.size() || !isLineEnd(typed[start])) return {};
  const Str after = withoutWakeAnswers(typed.substr(start));
  return endsWithPrompt(after) ? Str(after.substr(0, after.size() - 1)) : after;
}

// A report of blanks and line ends only says nothing of the update: it is no report, typed or on
// the drive.
bool holdsText(const Str& body) {
  return std::any_of(body.begin(), body.end(), [](char16_t unit) { return unit > u' '; });
}

// The echo of the fetch command, at least one character of the report, and the prompt after it.
bool typedToPrompt(const Str& typed) { return endsWithPrompt(withoutWakeAnswers(typed)) && holdsText(reportBody(typed)); }

Str whyNotWhole(const Str& typed) {
  return holdsText(reportBody(typed)) ? localText(LocalText::STR_MSG_REPORT_CUT) : localText(LocalText::STR_MSG_REPORT_NOT_TYPED);
}

// The typed report to its end: the terminal's prompt at the start of a line after the report, with
// nothing after it for half a second. A ">" inside the report ("loader -> app") does not end it, nor
// does a pause while it is typed, nor the prompt of a banner typed before the echo. It is read on
// while bytes keep coming; a silence of 20 s without that end, or a read past its bound, leaves no
// whole report. Every pass moves the progress on. An abort does not shorten it.
ReportRead readTypedReport(DwlJet& job) {
  job.flushInput();
  const std::string command(FetchCommand);
  job.writeBlock(bVect(command.begin(), command.end()));
  job.processMessages();
  const uint64_t startMs = job.outputGoneMs();
  job.pause(ReportAfterCommandMs);
  platform::Clock& clock = platform::clock();
  uint64_t lastByteMs = startMs;
  Str typed;
  const auto dataWaiting = [&job] { return !job.rxBuffer.empty(); };
  for (int32_t quietAfterPrompt = 0; quietAfterPrompt < PromptQuietPolls;) {
    const uint64_t nowMs = clock.monotonicMs();
    if (nowMs - startMs >= ReportBoundSeconds * uint64_t{1000})
      return {typed, localText(LocalText::STR_MSG_REPORT_PAST_BOUND, ReportBoundSeconds)};
    if (nowMs - lastByteMs >= ReportSilenceMs) return {typed, whyNotWhole(typed)};
    const bVect byte = job.readBytes(1);
    addProgress(job, job.progressDivisor);
    if (!byte.empty()) {
      typed << static_cast<char>(byte[0]);
      lastByteMs = clock.monotonicMs();
      quietAfterPrompt = 0;
    } else if (!job.pollWindow(FetchPollMs, dataWaiting) && typedToPrompt(typed)) {
      ++quietAfterPrompt;
    }
  }
  return {typed, {}};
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
    logReport(__LINE__, Str(u"typed ") << static_cast<unsigned>(read.text.size()) << " characters, no whole report");
    return endWithoutReport(job, read.failure);
  }
  const Str report = cleanedReport(Str(read.text).replaceAll(u">", u""));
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

Str cleanedReport(const Str& typed) {
  std::vector<Str> lines = linesOf(typed);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].toLower() != FetchEcho) continue;
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(i) + 1);
    if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    break;
  }
  Str report;
  for (const Str& line : lines) report << line << "\r\n";
  return report;
}

// The terminal answers an empty line with its echo, then its answer. One that paused within it as
// long as the wake waits is woken again: the fetch goes only after an answer, and whatever the
// terminal still types of the wakes comes before the fetch's echo or is none of the report's.
ReportRead getMode3InfoFile(DwlJet& job) {
  job.setBaudRate(TerminalRate);
  job.flushInput();
  Str reply;
  for (int32_t wake = 0; wake < WakeTries; ++wake) {
    job.writeBlock({'\r'});
    if (job.waitReplyText(reply, 10, 200, WakeAnswer, false, DwlJet::OnTerminate::RunOn)) return readTypedReport(job);
    logReport(__LINE__, Str(u"no answer to the wake, typed: ") + Str(static_cast<unsigned>(reply.size())) + " characters");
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
  ReportRead read = readTypedReport(job);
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

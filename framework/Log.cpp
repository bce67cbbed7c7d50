#include "framework/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Clock.h"
#include "platform/ExePath.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace Varnu {
namespace {

// The log file of one call: opened for appending (created when missing), closed when the call
// ends. A file that cannot be opened swallows every write, as a failed stream would.
class WriteLog {
 public:
  explicit WriteLog(const std::string& nativePath)
      : fd_(nativePath.empty() ? -1 : ::open(nativePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)),
        error_(fd_ < 0 && !nativePath.empty() ? errno : 0) {}
  ~WriteLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteLog(const WriteLog&) = delete;
  WriteLog& operator=(const WriteLog&) = delete;

  // The whole text in one write where the kernel allows, so that an entry is never split by
  // another process appending to the same file.
  void write(const std::string& bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // errno of the failed open or write; 0 when every byte went in.
  int error() const { return error_; }

 private:
  int fd_;
  int error_;
};

constexpr std::size_t kProgramLogStars = 120;
constexpr std::size_t kJobLogStars = 72;

// One lock for both logs: entries never interleave and the once-per-run flag has one owner.
std::mutex logLock;
bool headerWritten = false;
std::string programLogOverride;
// The program log's last failure told on stderr: a folder that is not writable fails every
// entry, and the person at the terminal needs to read it once, not once an entry.
std::string toldFailure;

// ISO 8859-1, one byte per character; a character the file cannot hold (above U+00FF, a
// surrogate pair counting as one) is written as '?'. Linux has no text-mode stream, so the
// line feed becomes CR LF here, also inside a message.
std::string toLogBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == u'\n') {
      bytes += "\r\n";
    } else if (unit <= 0xFF) {
      bytes.push_back(static_cast<char>(unit));
    } else {
      if (platform::isHighSurrogate(unit) && i + 1 < text.size() && platform::isLowSurrogate(text[i + 1])) ++i;
      bytes.push_back('?');
    }
  }
  return bytes;
}

// The clock's local time as "yyyy/mm/dd hh:nn:ss"; Linux has no regional separators, so "/"
// and ":" stand in.
std::u16string timestamp() {
  const std::tm now = platform::clock().localTime();
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", now.tm_year + 1900, now.tm_mon + 1,
                              now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  return std::u16string(text, text + n);
}

// The bare file name: what follows the last directory separator or drive colon. Both
// separators count, since __FILE__ carries '/' here.
std::u16string fileColumn(const char* file) {
  const std::u16string name = Str(file);
  const std::size_t cut = name.find_last_of(u"\\/:");
  return cut == std::u16string::npos ? name : name.substr(cut + 1);
}

std::u16string functionColumn(const char* function, int line) { return Str(function) << ":" << line; }

const char16_t* tabsAfterFile(std::size_t length) { return length <= 8 ? u"\t\t" : u"\t"; }

const char16_t* tabsAfterFunction(std::size_t length) {
  if (length <= 8) return u"\t\t\t\t";
  if (length <= 16) return u"\t\t\t";
  if (length <= 24) return u"\t\t";
  return u"\t";
}

std::u16string programLogHeader() {
  const std::u16string stars(kProgramLogStars, u'*');
  return u"\n" + stars + u"\nTimestamp\t\tFile\t\tFunction:Line\t\t\tMessage\n" + stars + u"\n\n";
}

std::u16string programLogEntry(const char* file, const char* function, int line, const Str& message) {
  const std::u16string fileText = fileColumn(file);
  const std::u16string functionText = functionColumn(function, line);
  std::u16string entry = timestamp() + u"\t" + fileText + tabsAfterFile(fileText.size()) + functionText +
                         tabsAfterFunction(functionText.size());
  entry += message;
  entry += u'\n';
  return entry;
}

// Empty when the executable's path is unknown: the log is then not written anywhere.
std::string programLogPath() {
  if (!programLogOverride.empty()) return programLogOverride;
  const std::string program = platform::programPath();
  return program.empty() ? program : program + ".log";
}

void tellFailureOnce(const std::string& path, int error) {
  std::string failure = "kestra: cannot write the program log " + path + ": " + std::strerror(error) + "\n";
  if (failure == toldFailure) return;
  std::fputs(failure.c_str(), stderr);
  toldFailure = std::move(failure);
}

}  // namespace

// No beep marks the first entry of a run: Linux has no default message sound.
void logMessage(const char* file, const char* function, int line, const Str& message) {
  std::lock_guard<std::mutex> guard(logLock);
  std::u16string text = programLogEntry(file, function, line, message);
  if (!headerWritten) {
    headerWritten = true;
    text = programLogHeader() + text;
  }
  const std::string path = programLogPath();
  WriteLog log(path);
  log.write(toLogBytes(text));
  if (log.error() != 0) tellFailureOnce(path, log.error());
}

void logToFile(const Str& path, const Str& message, bool banner) {
  const std::string nativePath = platform::toNativePath(path);
  std::lock_guard<std::mutex> guard(logLock);
  std::u16string text;
  if (banner) text = u"\n" + std::u16string(kJobLogStars, u'*') + u"\n";
  if (!message.empty()) {
    text += u"\n" + timestamp() + u"\t\t";
    text += message;
  }
  WriteLog(nativePath).write(toLogBytes(text));
}

void setProgramLogPath(const Str& path) {
  std::lock_guard<std::mutex> guard(logLock);
  programLogOverride = platform::toNativePath(path);
  headerWritten = false;
  toldFailure.clear();
}

}  // namespace Varnu

/*
 * Turns each event into one stamped line, which add() passes to the open file, the watcher and the
 * lines in memory. Byte blocks go through describe() first. Searches see only the lines in memory,
 * so they find nothing while none are kept.
 */
#include "tools/ctrlsim/sim/Transcript.h"

#include <cstdio>

#include "platform/Clock.h"

namespace ctrlsim {
namespace {

// Long transfers would drown the transcript: blocks show their head and their length.
constexpr size_t kShownBytes = 32;

bool isText(const bVect& bytes) {
  for (uint8_t b : bytes)
    if ((b < 0x20 || b > 0x7E) && b != '\r' && b != '\n') return false;
  // An empty block is no text, so it shows as "(0)" without quotes.
  return !bytes.empty();
}

}  // namespace

std::string describe(const bVect& bytes) {
  std::string text;
  char hex[4];
  for (size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
    text += hex;
  }
  if (bytes.size() > kShownBytes) text += "... ";
  // Text is quoted whole up to 128 bytes, though its hex stops at 32. "ok" with CR LF reads 6F 6B
  // 0D 0A "ok\r\n" (4).
  if (isText(bytes) && bytes.size() <= 4 * kShownBytes) {
    text += "\"";
    for (uint8_t b : bytes) text += b == '\r' ? std::string("\\r") : b == '\n' ? std::string("\\n") : std::string(1, static_cast<char>(b));
    text += "\" ";
  }
  return text + "(" + std::to_string(bytes.size()) + ")";
}

Transcript::Transcript() : startMs_(platform::clock().monotonicMs()) {}

bool Transcript::writeTo(const std::string& path) {
  file_.open(path, std::ios::out | std::ios::trunc);
  // Lines that keepLines(false) has cleared are not written.
  for (const std::string& line : lines_) file_ << line << '\n';
  file_.flush();
  return file_.good();
}

void Transcript::keepLines(bool keep) {
  keep_ = keep;
  if (!keep) lines_.clear();
}

bool Transcript::contains(const std::string& text) const { return count(text) > 0; }

size_t Transcript::count(const std::string& text) const {
  size_t n = 0;
  for (const std::string& line : lines_)
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

void Transcript::bytesLine(const char* direction, const bVect& bytes) { add(direction, describe(bytes)); }

void Transcript::add(const char* tag, const std::string& text) {
  uint64_t ms = platform::clock().monotonicMs() - startMs_;
  char stamp[32];
  // 12345 ms reads as 12.345, padded on the left.
  std::snprintf(stamp, sizeof stamp, "%8llu.%03u ", static_cast<unsigned long long>(ms / 1000), static_cast<unsigned>(ms % 1000));
  std::string line = std::string(stamp) + tag + " " + text;
  if (file_.is_open()) file_ << line << '\n' << std::flush;
  if (watcher_) watcher_(line);
  // Comes last because the move empties the line.
  if (keep_) lines_.push_back(std::move(line));
}

}  // namespace ctrlsim

#pragma once
// What crossed the line and what the controller did, one line per event, in memory for tests and
// optionally in a file for people. Times are milliseconds since the transcript began.
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/bVect.h"

namespace ctrlsim {

// Bytes as the transcript shows them: their head in hex, as text when they are text, their length.
std::string describe(const bVect& bytes);

class Transcript {
 public:
  Transcript();
  // The lines so far and every later one go to this file; false when it cannot be written.
  bool writeTo(const std::string& path);
  // A long-running program that only writes the file keeps no lines in memory.
  void keepLines(bool keep);
  // Shown every line as it is added, on the thread that adds it.
  void watch(std::function<void(const std::string& line)> watcher) { watcher_ = std::move(watcher); }

  void received(const bVect& bytes) { bytesLine("RX", bytes); }
  void sent(const bVect& bytes) { bytesLine("TX", bytes); }
  void note(const std::string& text) { add("--", text); }

  const std::vector<std::string>& lines() const { return lines_; }
  bool contains(const std::string& text) const;
  size_t count(const std::string& text) const;

 private:
  void bytesLine(const char* direction, const bVect& bytes);
  void add(const char* tag, const std::string& text);

  uint64_t startMs_;
  std::vector<std::string> lines_;
  bool keep_ = true;
  std::ofstream file_;
  std::function<void(const std::string&)> watcher_;
};

}  // namespace ctrlsim

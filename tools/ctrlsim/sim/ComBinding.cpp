#include "tools/ctrlsim/sim/ComBinding.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/AtomicFile.h"
#include "tools/ctrlsim/sim/Text.h"

namespace ctrlsim {
namespace {

const std::string kPortMapSection = "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]";
const std::string kLinePeerSection = "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\LinePeer]";

// A key path may start with a backslash after the root.
bool isHeader(const std::string& line, const std::string& section) {
  std::string key = lower(trim(line));
  std::string wanted = lower(section);
  std::string rooted = wanted;
  rooted.insert(wanted.find('\\') + 1, "\\");
  return key == wanted || key == rooted;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void writeLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  auto bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (!platform::writeFileAtomically(path, {bytes, text.size()})) throw std::runtime_error("cannot write " + path);
}

// The index of the name's line in the section, and the index of the section's header.
struct Place {
  std::optional<size_t> header;
  std::optional<size_t> line;
};

Place find(const std::vector<std::string>& lines, const std::string& section, const std::string& comName) {
  Place place;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = trim(lines[i]);
    if (!line.empty() && line[0] == '[') {
      inSection = isHeader(line, section);
      if (inSection && !place.header) place.header = i;
      continue;
    }
    size_t equals = line.find('=');
    if (inSection && equals != std::string::npos && lower(trim(line.substr(0, equals))) == lower(comName)) place.line = i;
  }
  return place;
}

void setLine(std::vector<std::string>& lines, const std::string& section, const std::string& comName, const std::string& value) {
  std::string entry = comName + " = " + quoted(value);
  Place place = find(lines, section, comName);
  if (place.line) {
    lines[*place.line] = entry;
  } else if (place.header) {
    lines.insert(lines.begin() + static_cast<long>(*place.header) + 1, entry);
  } else {
    lines.push_back(section);
    lines.push_back(entry);
  }
}

// Only a line that still holds what this binding wrote goes.
void removeLine(std::vector<std::string>& lines, const std::string& section, const std::string& comName, const std::string& value) {
  Place place = find(lines, section, comName);
  if (place.line && lines[*place.line] == comName + " = " + quoted(value)) lines.erase(lines.begin() + static_cast<long>(*place.line));
}

}  // namespace

ComBinding::ComBinding(std::string registryPath, std::string comName, std::string socketPath)
    : registryPath_(std::move(registryPath)), comName_(std::move(comName)), socketPath_(std::move(socketPath)) {}

std::vector<ComBinding::Entry> ComBinding::entries(const std::string& devicePath) const {
  std::vector<Entry> all{{kPortMapSection, devicePath}};
  if (!socketPath_.empty()) all.push_back({kLinePeerSection, socketPath_});
  return all;
}

ComBinding::~ComBinding() {
  if (boundPath_.empty()) return;
  std::vector<std::string> lines = readLines(registryPath_);
  for (const Entry& entry : entries(boundPath_)) removeLine(lines, entry.section, comName_, entry.value);
  try {
    writeLines(registryPath_, lines);
  } catch (const std::runtime_error&) {
    // Leaving a stale binding behind is all that can go wrong here.
  }
}

void ComBinding::bind(const std::string& devicePath) {
  std::vector<std::string> lines = readLines(registryPath_);
  for (const Entry& entry : entries(devicePath)) setLine(lines, entry.section, comName_, entry.value);
  writeLines(registryPath_, lines);
  boundPath_ = devicePath;
}

}  // namespace ctrlsim

#include "tools/ctrlsim/sim/ComBinding.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/AtomicFile.h"
#include "tools/ctrlsim/sim/Text.h"

namespace ctrlsim {
namespace {

const std::string kSection = "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]";

bool isPortMapHeader(const std::string& line) {
  std::string key = lower(trim(line));
  std::string wanted = lower(kSection);
  // A key path may start with a backslash after the root.
  return key == wanted || key == "[hkey_local_machine\\\\hardware\\devicemap\\serialcomm]";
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

// The index of the name's line in the port map section, and the index of the section header.
struct Place {
  std::optional<size_t> header;
  std::optional<size_t> line;
};

Place find(const std::vector<std::string>& lines, const std::string& comName) {
  Place place;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = trim(lines[i]);
    if (!line.empty() && line[0] == '[') {
      inSection = isPortMapHeader(line);
      if (inSection && !place.header) place.header = i;
      continue;
    }
    size_t equals = line.find('=');
    if (inSection && equals != std::string::npos && lower(trim(line.substr(0, equals))) == lower(comName)) place.line = i;
  }
  return place;
}

}  // namespace

ComBinding::ComBinding(std::string registryPath, std::string comName)
    : registryPath_(std::move(registryPath)), comName_(std::move(comName)) {}

ComBinding::~ComBinding() {
  if (boundPath_.empty()) return;
  std::vector<std::string> lines = readLines(registryPath_);
  Place place = find(lines, comName_);
  if (!place.line || lines[*place.line] != comName_ + " = " + quoted(boundPath_)) return;
  lines.erase(lines.begin() + static_cast<long>(*place.line));
  try {
    writeLines(registryPath_, lines);
  } catch (const std::runtime_error&) {
    // Leaving a stale binding behind is all that can go wrong here.
  }
}

void ComBinding::bind(const std::string& devicePath) {
  std::vector<std::string> lines = readLines(registryPath_);
  std::string entry = comName_ + " = " + quoted(devicePath);
  Place place = find(lines, comName_);
  if (place.line) {
    lines[*place.line] = entry;
  } else if (place.header) {
    lines.insert(lines.begin() + static_cast<long>(*place.header) + 1, entry);
  } else {
    lines.push_back(kSection);
    lines.push_back(entry);
  }
  writeLines(registryPath_, lines);
  boundPath_ = devicePath;
}

}  // namespace ctrlsim

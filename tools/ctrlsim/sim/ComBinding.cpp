#include "tools/ctrlsim/sim/ComBinding.h"

#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/RegistryEdit.h"
#include "platform/serial/SimulatorLink.h"
#include "tools/ctrlsim/sim/Text.h"

namespace ctrlsim {
namespace {

const std::string kPortMapSection = "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]";
const std::string kLinePeerSection = "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\LinePeer]";

// The file's lines, and whether its last line had an end: the file is given back as it was,
// but for the lines a binding changes.
struct Lines {
  std::vector<std::string> lines;
  bool endsWithNewline = true;

  explicit Lines(const std::string& text) : endsWithNewline(text.empty() || text.back() == '\n') {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }

  std::string text() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() || endsWithNewline ? "\n" : "");
    return out;
  }
};

// A key path may start with a backslash after the root.
bool isHeader(const std::string& line, const std::string& section) {
  std::string key = lower(trim(line));
  std::string wanted = lower(section);
  std::string rooted = wanted;
  rooted.insert(wanted.find('\\') + 1, "\\");
  return key == wanted || key == rooted;
}

bool isAnyHeader(const std::string& line) {
  std::string text = trim(line);
  return !text.empty() && text[0] == '[';
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string unquoted(const std::string& value) {
  std::string text = trim(value);
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    out += text[i];
  }
  return out;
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
    if (isAnyHeader(line)) {
      inSection = isHeader(line, section);
      if (inSection && !place.header) place.header = i;
      continue;
    }
    size_t equals = line.find('=');
    if (inSection && equals != std::string::npos && lower(trim(line.substr(0, equals))) == lower(comName)) place.line = i;
  }
  return place;
}

std::optional<std::string> valueOf(const std::vector<std::string>& lines, const std::string& section, const std::string& comName) {
  Place place = find(lines, section, comName);
  if (!place.line) return std::nullopt;
  const std::string& line = lines[*place.line];
  return unquoted(line.substr(line.find('=') + 1));
}

std::string entryLine(const std::string& comName, const std::string& value) { return comName + " = " + quoted(value); }

void setLine(std::vector<std::string>& lines, const std::string& section, const std::string& comName, const std::string& value) {
  std::string entry = entryLine(comName, value);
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

bool sectionIsEmpty(const std::vector<std::string>& lines, size_t header) {
  for (size_t i = header + 1; i < lines.size() && !isAnyHeader(lines[i]); ++i)
    if (!trim(lines[i]).empty()) return false;
  return true;
}

// Only a line that still holds what this binding wrote goes; a section header it leaves alone
// goes with it.
void removeLine(std::vector<std::string>& lines, const std::string& section, const std::string& comName, const std::string& value) {
  Place place = find(lines, section, comName);
  if (!place.line || lines[*place.line] != entryLine(comName, value)) return;
  lines.erase(lines.begin() + static_cast<long>(*place.line));
  if (place.header && sectionIsEmpty(lines, *place.header)) lines.erase(lines.begin() + static_cast<long>(*place.header));
}

}  // namespace

ComBinding::ComBinding(std::string registryPath, std::string comName, std::string socketPath)
    : registryPath_(std::move(registryPath)), comName_(std::move(comName)), socketPath_(std::move(socketPath)) {}

ComBinding::~ComBinding() {
  try {
    unbind();
  } catch (const std::runtime_error&) {
    // Leaving a stale binding behind is all that can go wrong here, and its dead socket marks it.
  }
}

void ComBinding::unbind() {
  if (boundPath_.empty()) return;
  platform::editRegistryFile(registryPath_, [this](std::string& text) {
    Lines file(text);
    removeLine(file.lines, kPortMapSection, comName_, boundPath_);
    if (!socketPath_.empty()) removeLine(file.lines, kLinePeerSection, comName_, socketPath_);
    text = file.text();
  });
  boundPath_.clear();
}

std::string ComBinding::bind(const std::string& devicePath) {
  std::string note;
  std::string goneSocket;
  platform::editRegistryFile(registryPath_, [&](std::string& text) {
    Lines file(text);
    const std::optional<std::string> device = valueOf(file.lines, kPortMapSection, comName_);
    const std::optional<std::string> socket = valueOf(file.lines, kLinePeerSection, comName_);
    const bool ours = socketPath_.empty() ? device == boundPath_ : socket == socketPath_;
    if (device && !ours) {
      if (!socket)
        throw std::runtime_error(comName_ + " is bound to " + *device + " in " + registryPath_ +
                                 ", not by a simulator: give the simulator another name");
      if (!platform::serial::simulatorGone(*socket))
        throw std::runtime_error(comName_ + " is served by another simulator (its side channel " + *socket +
                                 " answers): give this one another name, or stop that one first");
      note = comName_ + " was bound to " + *device + " by a simulator that is gone (" + *socket + "): taking it over";
      goneSocket = *socket;
    }
    setLine(file.lines, kPortMapSection, comName_, devicePath);
    if (!socketPath_.empty()) setLine(file.lines, kLinePeerSection, comName_, socketPath_);
    else if (socket) removeLine(file.lines, kLinePeerSection, comName_, *socket);
    text = file.text();
  });
  boundPath_ = devicePath;
  // Nothing listens there any more: the socket file is all that is left of the gone simulator.
  if (!goneSocket.empty()) ::unlink(goneSocket.c_str());
  return note;
}

}  // namespace ctrlsim

/*
 * Builds a Profile from ini text by looking up each "section.key" in a table of setters that
 * parse, check and store one value. Keys that the text leaves out keep the defaults of the Profile
 * struct. The first bad line ends the parse with a ProfileError, to which parseProfile() adds the
 * line number and loadProfile() the path.
 */
#include "tools/ctrlsim/sim/Profile.h"

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tools/ctrlsim/sim/Text.h"

namespace ctrlsim {
namespace {

// A quoted value keeps its blanks and understands \r, \n, \t, \\ and \".
std::string unquote(const std::string& value) {
  // A value without a quote at both ends is returned unchanged, and so is a lone quote character;
  // "" gives an empty text.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string out;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    char c = value[i];
    // A backslash escapes only when a character stands between it and the closing quote. In "a\"
    // it is therefore kept, and the result is a followed by a backslash.
    if (c == '\\' && i + 2 < value.size()) {
      char next = value[++i];
      c = next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    out.push_back(c);
  }
  return out;
}

uint64_t parseNumber(const std::string& text, uint64_t max) {
  std::string digits = trim(text);
  int base = 10;
  // A bare 0x is too short for this branch, stays decimal and is refused at its x.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  // Sixteen digits fit into 64 bits in either base, so the sum below cannot overflow before it is
  // compared with max.
  if (digits.empty() || digits.size() > 16) throw ProfileError("not a number: " + text);
  uint64_t value = 0;
  for (char c : digits) {
    // Letters count only in base 16, where a gives 10 and f gives 15. A sign or an inner blank
    // gives -1 and is refused.
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : base == 16 && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                              : -1;
    if (digit < 0) throw ProfileError("not a number: " + text);
    // For 0x1F this runs 1, then 1 * 16 + 15 = 31.
    value = value * base + digit;
  }
  if (value > max) throw ProfileError("number out of range: " + text);
  return value;
}

// Empty parts in the middle are kept, so "a,,b" gives three parts. A separator at the very end
// adds none, and an empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(trim(part));
  return parts;
}

// "0x4000..0x8000, 0x8000..0x9000": ranges of the flash address space, end exclusive.
std::vector<Flash::Range> parseRanges(const std::string& text) {
  std::vector<Flash::Range> ranges;
  for (const std::string& part : split(text, ',')) {
    size_t dots = part.find("..");
    if (dots == std::string::npos) throw ProfileError("flash range needs start..end: " + part);
    uint64_t start = parseNumber(part.substr(0, dots), 0xFFFFFF);
    // The end is exclusive, so it may lie one past the highest start address, 0xFFFFFF.
    uint64_t end = parseNumber(part.substr(dots + 2), 0x1000000);
    // Empty and reversed ranges are refused, as are those longer than 0x400000 bytes.
    // 0x4000..0x8000 passes with 0x4000 bytes.
    if (end <= start || end - start > 0x400000) throw ProfileError("bad flash range: " + part);
    ranges.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
  }
  if (ranges.empty()) throw ProfileError("flash needs at least one range");
  return ranges;
}

std::array<uint16_t, 4> parseVersion(const std::string& text) {
  std::vector<std::string> parts = split(text, '.');
  if (parts.size() != 4) throw ProfileError("a version has four numbers: " + text);
  std::array<uint16_t, 4> version{};
  for (size_t i = 0; i < 4; ++i) version[i] = static_cast<uint16_t>(parseNumber(parts[i], 0xFFFF));
  return version;
}

// Refuses a text that is too long rather than cutting it; the length is counted in bytes.
std::string limited(const std::string& text, size_t maxLength) {
  if (text.size() > maxLength) throw ProfileError("text longer than " + std::to_string(maxLength) + ": " + text);
  return text;
}

bVect readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ProfileError("cannot read " + path);
  // The stream buffer iterators take every byte as it is, including blanks and line ends, which a
  // formatted read would skip.
  return bVect(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Setter = std::function<void(Profile&, const std::string&)>;

template <typename T>
Setter number(T Profile::*field, uint64_t max) {
  // The setter keeps the member pointer and the limit and is applied to a profile later. The limit
  // must fit the field's type, because the cast comes after the range check and would silently
  // drop higher bits.
  return [field, max](Profile& p, const std::string& v) { p.*field = static_cast<T>(parseNumber(v, max)); };
}

template <typename T>
Setter idNumber(T Identification::*field, uint64_t max) {
  // Same as number(), but a pointer to a member of Identification has to be applied to p.id
  // instead of to the profile itself.
  return [field, max](Profile& p, const std::string& v) { p.id.*field = static_cast<T>(parseNumber(v, max)); };
}

// Durations are limited to one hour, 3600000 ms.
Setter ms(uint32_t Profile::*field) { return number(field, 3600000); }

Setter lineSettings(std::string LineSettings::*field) {
  // What is stored is the normalised text, so "9600 8n1" in the file is held as "9600 8N1".
  return [field](Profile& p, const std::string& v) { p.line.*field = parseLineSettings(v); };
}

Setter letter(char Profile::*field) {
  return [field](Profile& p, const std::string& v) {
    // The value arrives trimmed and unquoted, so a blank can only be given in quotes, as " ".
    if (v.size() != 1) throw ProfileError("a status letter is one character: " + v);
    p.*field = v[0];
  };
}

// Keys must be written here in lower case as "section.key", because parseProfile() lowers both
// halves before the lookup; an entry with a capital letter would never be found.
std::map<std::string, Setter> keyTable(const std::string& baseFolder) {
  auto image = [baseFolder](bVect Profile::*field) {
    // The folder is captured by value because the setter outlives both this helper and the call of
    // keyTable().
    return [field, baseFolder](Profile& p, const std::string& v) {
      // A path that starts with a slash is used as it stands; any other is joined to the folder,
      // so "app.bin" in folder "profiles" is read from "profiles/app.bin".
      p.*field = readFile(!v.empty() && v[0] == '/' ? v : baseFolder + "/" + v);
    };
  };
  return {
      {"product.name", [](Profile& p, const std::string& v) { p.name = v; }},
      {"product.downloadmode", number(&Profile::downloadMode, 3)},
      {"product.modbusaddress", [](Profile& p, const std::string& v) {
         // 247 is the highest address a single Modbus slave can have.
         p.modbusAddress = static_cast<uint8_t>(parseNumber(v, 247));
         if (p.modbusAddress == 0) throw ProfileError("the Modbus address 0 is the broadcast address");
       }},
      {"product.programlines", [](Profile& p, const std::string& v) {
         if (lower(v) == "dtr") p.programLines = ProgramLines::Dtr;
         else if (lower(v) == "dtr-rts") p.programLines = ProgramLines::DtrRts;
         else throw ProfileError("ProgramLines is dtr or dtr-rts: " + v);
       }},
      {"identification.model", [](Profile& p, const std::string& v) { p.id.model = limited(v, 16); }},
      {"identification.family", [](Profile& p, const std::string& v) { p.id.family = limited(v, 10); }},
      {"identification.identcode", idNumber(&Identification::identCode, 0xFFFF)},
      {"identification.toolversion", [](Profile& p, const std::string& v) { p.id.toolVersion = parseVersion(v); }},
      {"identification.vendorid", idNumber(&Identification::vendorId, 0xFFFF)},
      {"identification.projectnumber", idNumber(&Identification::projectNumber, 0xFFFF)},
      {"identification.projectversion", idNumber(&Identification::projectVersion, 0xFFFF)},
      {"identification.projectrevision", idNumber(&Identification::projectRevision, 0xFFFF)},
      {"identification.projectletters", idNumber(&Identification::projectLetters, 0xFFFF)},
      {"identification.projectcheck", idNumber(&Identification::projectCheck, 0xFFFF)},
      {"identification.firmwarecode", idNumber(&Identification::firmwareCode, 0xFFFF)},
      {"identification.firmwareversion", idNumber(&Identification::firmwareVersion, 0xFFFF)},
      {"identification.firmwarerevision", idNumber(&Identification::firmwareRevision, 0xFFFF)},
      {"identification.firmwarebuild", idNumber(&Identification::firmwareBuild, 0xFFFF)},
      {"identification.hardwarecode", idNumber(&Identification::hardwareCode, 0xFFFF)},
      {"identification.hardwareversion", idNumber(&Identification::hardwareVersion, 0xFFFF)},
      {"identification.hardwarerevision", idNumber(&Identification::hardwareRevision, 0xFFFF)},
      {"identification.serialnumber", idNumber(&Identification::serialNumber, 0xFFFF)},
      {"identification.testresult", idNumber(&Identification::testResult, 0xFFFF)},
      {"identification.protectionflag", idNumber(&Identification::protectionFlag, 0xFFFF)},
      {"identification.password", idNumber(&Identification::password, 0xFFFFFFFF)},
      {"flash.ranges", [](Profile& p, const std::string& v) { p.flash = parseRanges(v); }},
      {"flash.fill", number(&Profile::flashFill, 0xFF)},
      {"flash.transferunit", number(&Profile::transferUnit, 0xFF)},
      {"flash.erasems", ms(&Profile::eraseMs)},
      {"terminal.banner", [](Profile& p, const std::string& v) { p.banner = v; }},
      {"terminal.report", [](Profile& p, const std::string& v) { p.report = v; }},
      {"terminal.ackgapms", ms(&Profile::ackGapMs)},
      {"terminal.fileendidlems", ms(&Profile::fileEndIdleMs)},
      {"terminal.programms", ms(&Profile::programMs)},
      {"terminal.restartms", ms(&Profile::restartMs)},
      {"terminal.logdelayms", ms(&Profile::logDelayMs)},
      {"terminal.formatms", ms(&Profile::formatMs)},
      {"terminal.statusletter", letter(&Profile::statusLetter)},
      {"terminal.resultcode", number(&Profile::resultCode, 0xFF)},
      {"terminal.failureletter", letter(&Profile::failureLetter)},
      {"terminal.failurecode", number(&Profile::failureCode, 0xFF)},
      {"remote.unlockvalue", number(&Profile::unlockValue, 0xFFFF)},
      {"remote.rebootvalue", number(&Profile::rebootValue, 0xFFFF)},
      {"remote.devicestatus", number(&Profile::deviceStatus, 0xFFFF)},
      {"remote.resultdelayms", ms(&Profile::resultDelayMs)},
      {"remote.rebootms", ms(&Profile::rebootMs)},
      {"remote.result", number(&Profile::remoteResult, 0xFFFF)},
      {"line.bootrom", lineSettings(&LineSettings::bootRom)},
      {"line.kernel", lineSettings(&LineSettings::kernel)},
      {"line.terminal", lineSettings(&LineSettings::terminal)},
      {"line.identification", lineSettings(&LineSettings::identification)},
      {"line.remote", lineSettings(&LineSettings::remote)},
      {"storage.program", image(&Profile::program)},
      {"storage.pages", image(&Profile::pages)},
      {"timing.interbytetimeoutms", ms(&Profile::interByteTimeoutMs)},
  };
}

}  // namespace

std::string parseLineSettings(const std::string& text) {
  std::vector<std::string> parts;
  // Several blanks between rate and frame leave empty parts, which are dropped so that exactly two
  // remain.
  for (const std::string& part : split(trim(text), ' '))
    if (!part.empty()) parts.push_back(part);
  // The minimum of three characters keeps the indexing of the frame below within its text.
  if (parts.size() != 2 || parts[1].size() < 3) throw ProfileError("line settings are RATE and a frame like 8E1: " + text);
  uint64_t rate = parseNumber(parts[0], 4000000);
  std::string frame = parts[1];
  char bits = frame[0];
  char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(frame[1])));
  // Everything after the parity is the stop field, which lets "8N1.5" through and refuses "8E12",
  // whose stop field is "12".
  std::string stop = frame.substr(2);
  if (rate < 50 || bits < '5' || bits > '8' || std::string("NOEMS").find(parity) == std::string::npos ||
      (stop != "1" && stop != "1.5" && stop != "2"))
    throw ProfileError("line settings are RATE and a frame like 8E1: " + text);
  // The rate is written anew from its number, so "0x2580 8n1" also comes out as "9600 8N1" and
  // equal settings have equal texts.
  return std::to_string(rate) + " " + bits + parity + stop;
}

bool restartsAfterDownload(const Profile& profile) { return profile.downloadMode == 2 || profile.downloadMode == 3; }

// When a key appears twice, the later line wins. A key before the first section gets a name
// starting with a dot, which the table does not hold, and is refused as unknown.
Profile parseProfile(const std::string& text, const std::string& baseFolder) {
  const std::map<std::string, Setter> keys = keyTable(baseFolder);
  Profile profile;
  std::string section;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::string where = "line " + std::to_string(number) + ": ";
    line = trim(line);
    // Comments are recognised only at the start of a line; a # or ; further on belongs to the
    // value. The test for an empty line comes first because the code below looks at the first and
    // last character.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') throw ProfileError(where + "unclosed section");
      // "[ Flash ]" gives "flash": the brackets go first, then the blanks inside them.
      section = lower(trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // The first equals sign separates key and value, so the value may contain more of them.
    size_t equals = line.find('=');
    if (equals == std::string::npos) throw ProfileError(where + "expected key = value");
    std::string key = section + "." + lower(trim(line.substr(0, equals)));
    auto setter = keys.find(key);
    if (setter == keys.end()) throw ProfileError(where + "unknown key " + key);
    try {
      // Trimming comes before unquoting: blanks around the quotes go, those inside them stay.
      setter->second(profile, unquote(trim(line.substr(equals + 1))));
    } catch (const ProfileError& error) {
      throw ProfileError(where + error.what());
    }
  }
  return profile;
}

Profile loadProfile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ProfileError("cannot read profile " + path);
  std::stringstream text;
  text << in.rdbuf();
  // "profiles/unit.ini" gives the folder "profiles" and a bare "unit.ini" gives ".". For
  // "/unit.ini" the folder is empty, and the slash that keyTable() inserts leads back to the root.
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  try {
    return parseProfile(text.str(), folder);
  } catch (const ProfileError& error) {
    throw ProfileError(path + ": " + error.what());
  }
}

}  // namespace ctrlsim

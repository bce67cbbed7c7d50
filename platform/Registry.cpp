/*
 * Answers registry-style lookups from a text file that is read once. Registry::load hands the
 * whole text to Parser, which appends keys, values and problems to the Registry; after that the
 * const lookups only search its vectors, by key and then by value name. Text and DWORD are
 * separate fields of a value, so asking for the wrong type comes back empty, just as a missing
 * value does.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kDwordPrefix = "dword:";

std::string_view trimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Ignores the locale and leaves the bytes of multi-byte UTF-8 characters as they are.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string_view withoutOuterBackslashes(std::string_view path) {
  std::size_t first = path.find_first_not_of('\\');
  if (first == std::string_view::npos) return {};
  return path.substr(first, path.find_last_not_of('\\') - first + 1);
}

std::optional<RegistryRoot> rootNamed(std::string_view name) {
  if (equalIgnoringCase(name, "HKEY_LOCAL_MACHINE")) return RegistryRoot::localMachine;
  if (equalIgnoringCase(name, "HKEY_CURRENT_USER")) return RegistryRoot::currentUser;
  return std::nullopt;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = asciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 1 to 8 hex digits; the 32 bits are the registry's, so the top bit makes the value negative.
std::optional<std::int32_t> parseDword(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    // Each digit adds four bits: "1f" gives 1, then 1 << 4 | 15, which is 31. The limit of 8
    // digits keeps the shift from pushing any out.
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::string> parseQuoted(std::string_view text) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string result;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return std::nullopt;
    if (c == '\\') {
      // Here the backslash would escape the closing quote and leave the text open, as in "ab\", so
      // it is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      c = text[++i];
      if (c != '"' && c != '\\') return std::nullopt;
    }
    result += c;
  }
  return result;
}

}  // namespace

std::string registryFilePath() {
  // A variable that is set but empty counts as unset, here and for XDG_CONFIG_HOME.
  if (const char* own = std::getenv("KESTRA_REGISTRY"); own && *own) return own;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/kestra/registry";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/kestra/registry";
}

// Fills the registry line by line. key_ carries the current key from its [key] line to the value
// lines below it.
class Registry::Parser {
 public:
  Parser(Registry& registry, const std::string& path) : registry_(registry), path_(path) {}

  void parse(std::string_view text) {
    // Left in place, the UTF-8 byte order mark would hide a '[' or ';' that starts the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
      ++lineNumber_;
      std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // A last line without a newline takes the rest of the text and ends the loop.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      parseLine(trimBlanks(line));
    }
  }

  void problem(const std::string& what) {
    // The number is 0 until parse() reads a line, so a problem with the file as a whole is
    // reported without one.
    std::string where = lineNumber_ ? ":" + std::to_string(lineNumber_) : std::string();
    registry_.problems_.push_back(path_ + where + ": " + what);
  }

 private:
  void parseLine(std::string_view line) {
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    if (line.front() == '[')
      parseKeyLine(line);
    else
      parseValueLine(line);
  }

  void parseKeyLine(std::string_view line) {
    // Cleared first, so that values below an unreadable key line are refused and do not land in
    // the key before it.
    key_.reset();
    // A lone '[' fails here too, so the line has at least two characters when size() - 2 is taken
    // below.
    if (line.back() != ']') return problem("a key line must end with ']'");
    std::string_view full = trimBlanks(line.substr(1, line.size() - 2));
    std::size_t slash = full.find('\\');
    std::optional<RegistryRoot> root = rootNamed(full.substr(0, slash));
    if (!root) return problem("a key must start with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER");
    // Without a backslash the line names the root itself, with an empty path.
    std::string_view path = slash == std::string_view::npos ? std::string_view() : full.substr(slash);
    // A key given again, in whatever letter case, continues the first one. The pointer's distance
    // from the start of the vector is the key's index.
    if (const Key* known = registry_.findKey(*root, path)) {
      key_ = static_cast<std::size_t>(known - registry_.keys_.data());
      return;
    }
    key_ = registry_.keys_.size();
    registry_.keys_.push_back(Key{*root, std::string(withoutOuterBackslashes(path)), {}});
  }

  void parseValueLine(std::string_view line) {
    // The first '=' divides the line, so a quoted text may contain more of them but a name cannot.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return problem("expected name = value");
    if (!key_) return problem("a value needs a [key] line above it");
    std::string_view name = trimBlanks(line.substr(0, equals));
    std::string_view data = trimBlanks(line.substr(equals + 1));
    if (name.empty()) return problem("the value has no name");
    // Only stored values count: after a line whose data could not be read, the same name may be
    // given again.
    if (findValueInKey(name)) return problem("value " + std::string(name) + " is given twice; the first stays");
    Value value{std::string(name), std::nullopt, std::nullopt};
    // The prefix is matched in lower case only, and the digits must follow it directly: "dword: 2"
    // fails at the blank.
    if (data.starts_with(kDwordPrefix))
      value.dword = parseDword(data.substr(kDwordPrefix.size()));
    else
      value.text = parseQuoted(data);
    if (!value.dword && !value.text)
      return problem("value " + value.name + " must be \"text\" or dword:<1 to 8 hex digits>");
    registry_.keys_[*key_].values.push_back(std::move(value));
  }

  // Needs key_ to be set; parseValueLine checks that before it calls.
  const Value* findValueInKey(std::string_view name) const {
    for (const Value& value : registry_.keys_[*key_].values)
      if (equalIgnoringCase(value.name, name)) return &value;
    return nullptr;
  }

  Registry& registry_;
  // A reference, so the path given to the constructor must outlive the parser.
  const std::string& path_;
  std::optional<std::size_t> key_;  // index into keys_: the vector grows while we parse
  int lineNumber_ = 0;
};

Registry Registry::load(const std::string& path) {
  Registry registry;
  Parser parser(registry, path);
  std::error_code error;
  // With an error code, exists() returns false instead of throwing, so a path that cannot be
  // examined also loads as empty, without a problem entry.
  if (!std::filesystem::exists(path, error)) return registry;
  std::ifstream in(path, std::ios::binary);
  // Opening a folder for reading can succeed, so it is tested for separately.
  if (!in || std::filesystem::is_directory(path, error)) {
    parser.problem("the file cannot be read");
    return registry;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The string lives only for this call; the parser copies the names, paths and texts it keeps.
  parser.parse(text.str());
  return registry;
}

// The pointer leads into keys_ and holds only until that vector grows, which is why the parser
// keeps an index instead.
const Registry::Key* Registry::findKey(RegistryRoot root, std::string_view keyPath) const {
  std::string_view path = withoutOuterBackslashes(keyPath);
  for (const Key& key : keys_)
    if (key.root == root && equalIgnoringCase(key.path, path)) return &key;
  return nullptr;
}

const Registry::Value* Registry::findValue(RegistryRoot root, std::string_view keyPath,
                                           std::string_view valueName) const {
  const Key* key = findKey(root, keyPath);
  if (!key) return nullptr;
  for (const Value& value : key->values)
    if (equalIgnoringCase(value.name, valueName)) return &value;
  return nullptr;
}

bool Registry::hasKey(RegistryRoot root, std::string_view keyPath) const { return findKey(root, keyPath); }

std::optional<std::string> Registry::readString(RegistryRoot root, std::string_view keyPath,
                                                std::string_view valueName) const {
  const Value* value = findValue(root, keyPath, valueName);
  return value ? value->text : std::nullopt;
}

std::optional<std::int32_t> Registry::readDword(RegistryRoot root, std::string_view keyPath,
                                                std::string_view valueName) const {
  const Value* value = findValue(root, keyPath, valueName);
  return value ? value->dword : std::nullopt;
}

std::vector<std::string> Registry::valueNames(RegistryRoot root, std::string_view keyPath) const {
  std::vector<std::string> names;
  if (const Key* key = findKey(root, keyPath))
    for (const Value& value : key->values) names.push_back(value.name);
  return names;
}

std::vector<PortMapEntry> portMap(const Registry& registry) {
  std::vector<PortMapEntry> entries;
  // A DWORD under this key has no text, so readString gives nothing and the entry is left out.
  for (const std::string& name : registry.valueNames(RegistryRoot::localMachine, kPortMapKey))
    if (auto path = registry.readString(RegistryRoot::localMachine, kPortMapKey, name))
      entries.push_back(PortMapEntry{name, *path});
  return entries;
}

}  // namespace platform

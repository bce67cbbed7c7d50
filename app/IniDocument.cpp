/*
 * Turns ini text into sections and entries in memory, answers lookups on them and builds the text
 * again. parse() splits the text into lines and adds them to the section opened last. value()
 * finds an entry, and readString() and readInteger() lay a fallback over it. write() changes the
 * first match, the one value() reads, so a later read sees the new value. text() writes out what
 * sections_ holds, so comment lines and lines before the first section do not come back.
 */
#include "app/IniDocument.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/CaseMap.h"

using Varnu::Str;

namespace {

// Names are compared for every key of every load and save: unit by unit, without copies.
bool sameName(const Str& left, const Str& right) {
  // The sizes are compared first because std::equal reads as many units from right as left has.
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](char16_t a, char16_t b) { return platform::toUpperUnit(a) == platform::toUpperUnit(b); });
}

// Splits at CR LF, a lone CR or a lone LF; a break at the very end adds no empty line.
std::vector<Str> lines(const Str& text) {
  std::vector<Str> result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", start);
    if (end == Str::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    // CR LF counts as one break. At the end of the text the comparison fails and start moves past
    // the size, which ends the loop.
    start = end + (text.compare(end, 2, u"\r\n") == 0 ? 2 : 1);
  }
  return result;
}

int digitValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  // Larger than either base in use, so digits() refuses the unit.
  return 99;
}

std::optional<std::uint64_t> digits(const Str& text, std::size_t from, int base, std::uint64_t limit) {
  if (from >= text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t at = from; at < text.size(); ++at) {
    const int digit = digitValue(text[at]);
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    // Checked after each digit: value is within 32 bits before the next multiplication, so 64 bits
    // cannot overflow.
    if (value > limit) return std::nullopt;
  }
  return value;
}

std::size_t hexPrefixLength(const Str& text, std::size_t at) {
  // at may equal the text's size, where compare sees an empty piece, but must not exceed it.
  if (text.compare(at, 1, u"$") == 0 || text.compare(at, 1, u"x") == 0 || text.compare(at, 1, u"X") == 0) return 1;
  if (text.size() > at + 1 && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X')) return 2;
  return 0;
}

}  // namespace

std::optional<int> iniInteger(const Str& text) {
  const bool negative = !text.empty() && text[0] == u'-';
  const std::size_t signLength = !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
  const std::size_t prefix = hexPrefixLength(text, signLength);
  constexpr std::uint64_t kLargestMagnitude = std::uint64_t{std::numeric_limits<int>::max()} + 1;
  const std::optional<std::uint64_t> magnitude =
      prefix ? digits(text, signLength + prefix, 16, 0xFFFFFFFFu) : digits(text, signLength, 10, kLargestMagnitude);
  // 2147483648 fits an int only when negative: "-2147483648" is taken, "2147483648" is not.
  if (!magnitude || (!prefix && !negative && *magnitude == kLargestMagnitude)) return std::nullopt;
  // The low 32 bits are kept and read as signed: "-5" gives FFFFFFFB, which is -5, and "$FFFFFFFF"
  // gives -1.
  const auto bits = static_cast<std::uint32_t>(negative ? 0 - *magnitude : *magnitude);
  return static_cast<int>(bits);
}

IniDocument IniDocument::parse(const Str& text) {
  IniDocument document;
  Section* current = nullptr;
  for (const Str& raw : lines(text)) {
    const Str line = raw.trim();
    if (line.empty() || line[0] == u';') continue;
    if (line.front() == u'[' && line.back() == u']' && line.size() >= 2) {
      // Adding a section may move the others in memory; current is set anew by the same call, so
      // it does not go stale.
      current = &document.section(Str(line.substr(1, line.size() - 2)).trim());
    } else if (current) {
      document.addLine(*current, line);
    }
  }
  return document;
}

void IniDocument::addLine(Section& target, const Str& line) {
  const std::size_t equals = line.find(u'=');
  if (equals == Str::npos) {
    target.entries.push_back({line, Str(), false});
    return;
  }
  // The first '=' divides: "a = b=c" gives the name "a" and the value "b=c".
  target.entries.push_back({Str(line.substr(0, equals)).trimRight(), Str(line.substr(equals + 1)).trimLeft(), true});
}

IniDocument::Section* IniDocument::findSection(const Str& name) {
  for (Section& each : sections_)
    if (sameName(each.name, name)) return &each;
  return nullptr;
}

const IniDocument::Section* IniDocument::findSection(const Str& name) const {
  return const_cast<IniDocument*>(this)->findSection(name);
}

IniDocument::Section& IniDocument::section(const Str& name) {
  if (Section* found = findSection(name)) return *found;
  sections_.push_back({name, {}});
  return sections_.back();
}

std::optional<Str> IniDocument::value(const Str& sectionName, const Str& key) const {
  const Section* found = findSection(sectionName);
  if (!found) return std::nullopt;
  for (const Entry& entry : found->entries)
    if (entry.hasEquals && sameName(entry.name, key)) return entry.value;
  return std::nullopt;
}

Str IniDocument::readString(const Str& sectionName, const Str& key, const Str& fallback) const {
  return value(sectionName, key).value_or(fallback);
}

int IniDocument::readInteger(const Str& sectionName, const Str& key, int fallback) const {
  const std::optional<Str> text = value(sectionName, key);
  // An empty value is no integer either, so it gives the fallback, where readString() returns it
  // empty.
  return text ? iniInteger(*text).value_or(fallback) : fallback;
}

void IniDocument::write(const Str& sectionName, const Str& key, const Str& newValue) {
  Section& target = section(sectionName);
  for (Entry& entry : target.entries) {
    if (entry.hasEquals && sameName(entry.name, key)) {
      entry.value = newValue;
      return;
    }
  }
  target.entries.push_back({key, newValue, true});
}

Str IniDocument::text() const {
  Str result;
  for (const Section& each : sections_) {
    result << "[" << each.name << "]\r\n";
    for (const Entry& entry : each.entries) {
      result << entry.name;
      if (entry.hasEquals) result << "=" << entry.value;
      result << "\r\n";
    }
    result << "\r\n";
  }
  return result;
}

#pragma once
// An ini document held in memory, read and written as the settings file needs it.
// Read: every line trimmed; empty lines and lines beginning with ';' skipped; "[name]" opens a
// section; a line before the first section is dropped; blanks around the first '=' removed;
// section and key names compare without regard to letter case; a repeated section continues the
// first one of its name. Written: "[name]", one "key=value" line per key, an empty line; CR LF.
#include <optional>
#include <vector>

#include "framework/Str.h"

class IniDocument {
 public:
  static IniDocument parse(const Varnu::Str& text);

  // The value of the first entry of that name; an empty value stays empty.
  std::optional<Varnu::Str> value(const Varnu::Str& section, const Varnu::Str& key) const;
  Varnu::Str readString(const Varnu::Str& section, const Varnu::Str& key, const Varnu::Str& fallback) const;
  // The fallback when the key is missing or its value no integer (iniInteger).
  int readInteger(const Varnu::Str& section, const Varnu::Str& key, int fallback) const;

  // A present key gets the value in its place; a new one is appended to its section, a new
  // section to the document.
  void write(const Varnu::Str& section, const Varnu::Str& key, const Varnu::Str& value);

  Varnu::Str text() const;

 private:
  struct Entry {
    Varnu::Str name;
    Varnu::Str value;
    bool hasEquals = true;  // a line without '=' is kept and written back as it was
  };
  struct Section {
    Varnu::Str name;
    std::vector<Entry> entries;
  };

  Section* findSection(const Varnu::Str& name);
  const Section* findSection(const Varnu::Str& name) const;
  Section& section(const Varnu::Str& name);
  void addLine(Section& section, const Varnu::Str& line);

  std::vector<Section> sections_;
};

// Decimal with an optional sign, or hexadecimal after "$", "0x" or "x" (letters in either case),
// within 32 bits (hexadecimal up to FFFFFFFF, taken as signed); anything else is no integer.
std::optional<int> iniInteger(const Varnu::Str& text);

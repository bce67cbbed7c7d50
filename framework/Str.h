#pragma once
// The framework's one string type: UTF-16 code units with their own length (NUL units allowed).
// Narrow text is "ANSI" (Windows-1252) unless a function says UTF-8.
#include <string>

#include "framework/bVect.h"
#include "platform/UnicodeString.h"

namespace Varnu {

using platform::UnicodeString;
class TEncoding;

class Str : public std::u16string {
 public:
  Str() = default;
  Str(const std::u16string& text) : std::u16string(text) {}
  Str(std::u16string&& text) : std::u16string(std::move(text)) {}
  Str(const Str& other) : std::u16string(other) {}
  Str(Str&& other) noexcept : std::u16string(std::move(other)) {}
  Str(const char16_t* text);
  Str(char16_t unit, unsigned count) : std::u16string(count, unit) {}
  Str(const char* ansiText);
  // A narrow character is widened by sign extension: 0xE9 becomes U+FFE9.
  Str(char narrow, unsigned count);
  // The bytes of a file: UTF-8 behind a byte-order mark, ANSI otherwise.
  Str(const char* bytes, unsigned length);
  Str(const UnicodeString& text) : std::u16string(text.view()) {}
  explicit Str(bool value);
  explicit Str(int value);
  explicit Str(unsigned value);

  Str& operator=(const Str& other);
  Str& operator=(Str&& other) noexcept;
  Str& operator=(const char16_t* text);
  Str& operator=(const UnicodeString& text);
  Str& operator=(const char* ansiText);
  Str& operator=(const std::u16string& text);
  Str& operator=(int value);
  Str& operator=(bool value);

  UnicodeString toUnicodeString() const { return UnicodeString(data(), size()); }

  Str& operator<<(const char* ansiText);
  Str& operator<<(const Str& text);
  Str& operator<<(const UnicodeString& text);
  Str& operator<<(int value);
  Str& operator<<(unsigned value);
  Str& operator<<(unsigned short value);
  Str& operator<<(char narrow);

  Str operator+=(const char* ansiText);
  Str operator+=(const UnicodeString& text);

  // Text operations.
  Str& toHex(unsigned value, unsigned width);
  bool isHex() const;
  int hexToInt() const;
  int toInt() const;
  Str trimLeft() const;
  Str trimRight() const;
  Str trim() const;
  Str toUpper() const;
  Str toLower() const;
  Str& makeLower();
  Str& replaceAll(const Str& pattern, const Str& replacement);
  Str& bin2hex(bVect::const_iterator first, bVect::const_iterator last);
  Str& bin2hex(const bVect& bytes);

  // UTF-8 bytes of the given length into the text; on failure the text stays as it was.
  Str& fromUtf8(const char* bytes, int length);

  // The text as UTF-8 / as ANSI bytes (units outside Windows-1252 become '?').
  std::string toUtf8() const;
  std::string toAnsi() const;

  // Text files (framework/TextFile.h): UTF-8 behind a byte-order mark, ANSI otherwise.
  bool loadFromFile(const Str& path);
  bool saveToFile(const Str& path, bool byteOrderMark, const TEncoding* encoding, int streamMode) const;

 private:
  // Holds the last narrow text assigned with operator=(const char*), nothing else.
  UnicodeString convBuffer;
};

Str operator+(Str left, const char* ansiText);
Str operator+(Str left, const Str& right);
Str operator+(Str left, const UnicodeString& right);
Str operator+(Str left, int value);
Str operator+(Str left, char narrow);

}  // namespace Varnu

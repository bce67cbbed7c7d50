#pragma once
// The UTF-16 string type that crosses into the window layer. It is deliberately a type of its
// own (not std::u16string) so that overloads taking it stay apart from the framework string.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class UnicodeString {
 public:
  UnicodeString() = default;
  UnicodeString(const char16_t* units, std::size_t length) : units_(units, length) {}
  explicit UnicodeString(std::u16string units) : units_(std::move(units)) {}

  std::size_t length() const { return units_.size(); }
  bool isEmpty() const { return units_.empty(); }
  const char16_t* data() const { return units_.data(); }
  std::u16string_view view() const { return units_; }
  std::u16string& units() { return units_; }

  friend bool operator==(const UnicodeString&, const UnicodeString&) = default;

 private:
  std::u16string units_;
};

}  // namespace platform

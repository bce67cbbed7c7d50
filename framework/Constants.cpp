#include "framework/Constants.h"

#include <cstddef>
#include <new>

namespace {

#define SHARED_TEXT(name, value) k##name,
#define SHARED_UNICODE(name, value) k##name,
enum Row : std::size_t {
#include "framework/ConstantsData.inc"
  kRowCount
};
#undef SHARED_TEXT
#undef SHARED_UNICODE

// A slot starts out with no live constant: its constexpr constructor lets the whole array be
// constant-initialised, before any unit's dynamic initialisation; SharedConstantsInit builds and
// destroys the constants explicitly.
union Slot {
  constexpr Slot() {}
  ~Slot() {}
  Varnu::Str text;
  platform::UnicodeString unicode;
};

constinit Slot slots[kRowCount];

#define SHARED_TEXT(name, value) false,
#define SHARED_UNICODE(name, value) true,
constexpr bool kIsUnicode[kRowCount] = {
#include "framework/ConstantsData.inc"
};
#undef SHARED_TEXT
#undef SHARED_UNICODE

// Static initialisation runs on one thread, so a plain counter will do.
constinit int initCount = 0;

void constructRows() {
#define SHARED_TEXT(name, value) new (&slots[k##name].text) Varnu::Str(value);
#define SHARED_UNICODE(name, value) new (&slots[k##name].unicode) platform::UnicodeString(Varnu::Str(value).toUnicodeString());
#include "framework/ConstantsData.inc"
#undef SHARED_TEXT
#undef SHARED_UNICODE
}

void destroyRows() {
  for (std::size_t i = kRowCount; i-- > 0;) {
    if (kIsUnicode[i]) slots[i].unicode.~UnicodeString();
    else slots[i].text.~Str();
  }
}

}  // namespace

#define SHARED_TEXT(name, value) constinit const Varnu::Str& name = slots[k##name].text;
#define SHARED_UNICODE(name, value) constinit const platform::UnicodeString& name = slots[k##name].unicode;
#include "framework/ConstantsData.inc"
#undef SHARED_TEXT
#undef SHARED_UNICODE

namespace Varnu {

SharedConstantsInit::SharedConstantsInit() {
  if (initCount++ == 0) constructRows();
}

SharedConstantsInit::~SharedConstantsInit() {
  if (--initCount == 0) destroyRows();
}

}  // namespace Varnu

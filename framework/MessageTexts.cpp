#include "framework/MessageTexts.h"

#include <cstddef>
#include <new>

namespace {

// A slot starts out with no live text: its constexpr constructor lets the whole array be
// constant-initialised, and MessageTextsInit builds and destroys the texts explicitly.
union Slot {
  constexpr Slot() {}
  ~Slot() {}
  Varnu::Str text;
};

#define MESSAGE_KEYED(index, key, englishDefault) +1
#define MESSAGE_UNKEYED(index, englishText) +1
#define MESSAGE_COMPOSED(index, source, englishDefault) +1
constexpr std::size_t kRowCount = 0
#include "framework/MessageTextsData.inc"
    ;
#undef MESSAGE_KEYED
#undef MESSAGE_UNKEYED
#undef MESSAGE_COMPOSED

constinit Slot slots[kRowCount];

#define MESSAGE_KEYED(index, key, englishDefault) {#key, englishDefault, &slots[index].text},
#define MESSAGE_UNKEYED(index, englishText) {nullptr, englishText, &slots[index].text},
#define MESSAGE_COMPOSED(index, source, englishDefault) {nullptr, englishDefault, &slots[index].text},
constexpr Varnu::MessageRow kRows[kRowCount] = {
#include "framework/MessageTextsData.inc"
};
#undef MESSAGE_KEYED
#undef MESSAGE_UNKEYED
#undef MESSAGE_COMPOSED

// The table's indices bind the named references; an index out of place would alias two rows.
consteval bool indicesFollowTableOrder() {
  for (std::size_t i = 0; i < kRowCount; ++i) {
    if (kRows[i].text != &slots[i].text) return false;
  }
  return true;
}
static_assert(indicesFollowTableOrder());

#define MESSAGE_KEYED(index, key, englishDefault)
#define MESSAGE_UNKEYED(index, englishText)
#define MESSAGE_COMPOSED(index, source, englishDefault) constexpr std::size_t k##source##Composed = index;
#include "framework/MessageTextsData.inc"
#undef MESSAGE_KEYED
#undef MESSAGE_UNKEYED
#undef MESSAGE_COMPOSED

// Static initialisation runs on one thread, so a plain counter will do.
constinit int initCount = 0;

void constructRows() {
  for (const Varnu::MessageRow& row : kRows) new (row.text) Varnu::Str(row.englishDefault);
}

void destroyRows() {
  for (std::size_t i = kRowCount; i-- > 0;) kRows[i].text->~Str();
}

}  // namespace

#define MESSAGE_KEYED(index, key, englishDefault) constinit Varnu::Str& key = slots[index].text;
#define MESSAGE_UNKEYED(index, englishText)
#define MESSAGE_COMPOSED(index, source, englishDefault)
#include "framework/MessageTextsData.inc"
#undef MESSAGE_KEYED
#undef MESSAGE_UNKEYED
#undef MESSAGE_COMPOSED

namespace Varnu {

std::span<const MessageRow> messageRows() { return kRows; }

Str& messageOrderRow() { return slots[kSTR_ORDERComposed].text; }

Str& messageOffsetRow() { return slots[kSTR_OFFSETComposed].text; }

MessageTextsInit::MessageTextsInit() {
  if (initCount++ == 0) constructRows();
}

MessageTextsInit::~MessageTextsInit() {
  if (--initCount == 0) destroyRows();
}

}  // namespace Varnu

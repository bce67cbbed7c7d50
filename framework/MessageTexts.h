#pragma once
// The user-visible message texts shared by the framework and the program: one global text per
// row, named by its language key (STR_ERROR, STR_MSG_FINISHED, ...). Every row holds its English
// default from static initialisation on, so another unit's static initialiser or destructor may
// read one; the start-up translation later gives each keyed row the translation of its key.
#include <span>

#include "framework/Str.h"

#define MESSAGE_KEYED(index, key, englishDefault) extern Varnu::Str& key;
#define MESSAGE_UNKEYED(index, englishText)
#define MESSAGE_COMPOSED(index, source, englishDefault)
#include "framework/MessageTextsData.inc"
#undef MESSAGE_KEYED
#undef MESSAGE_UNKEYED
#undef MESSAGE_COMPOSED

namespace Varnu {

struct MessageRow {
  const char* key;  // nullptr for the rows without a key and the composed rows
  const char* englishDefault;
  Str* text;
};

// Every row in table order, for the start-up translation.
std::span<const MessageRow> messageRows();

// The composed rows "Order: " and "Offset: ".
Str& messageOrderRow();
Str& messageOffsetRow();

// The rows live in raw storage that is constant-initialised, so no unit's static initialiser can
// see them unbuilt: the first of these objects builds every row in table order and the last one
// to go destroys them in reverse order. Each unit that includes this header holds one, built
// before and destroyed after that unit's own globals.
class MessageTextsInit {
 public:
  MessageTextsInit();
  ~MessageTextsInit();
  MessageTextsInit(const MessageTextsInit&) = delete;
  MessageTextsInit& operator=(const MessageTextsInit&) = delete;
};

}  // namespace Varnu

static const Varnu::MessageTextsInit messageTextsInit;

#pragma once
// The constant texts shared by the tool family: product and company words, file extensions, the
// words that recognise a controller attached by USB, file names, separators and message keys.
// Global read-only objects, read directly by name. They hold their values from static
// initialisation on, so another unit's static initialiser or destructor may read them.
#include "framework/Str.h"

#define SHARED_TEXT(name, value) extern const Varnu::Str& name;
#define SHARED_UNICODE(name, value) extern const platform::UnicodeString& name;
#include "framework/ConstantsData.inc"
#undef SHARED_TEXT
#undef SHARED_UNICODE

namespace Varnu {

// The constants live in raw storage that is constant-initialised: the first of these objects
// builds them all in table order, the last one to go destroys them in reverse order. Each unit
// that includes this header holds one, built before and destroyed after that unit's own globals.
class SharedConstantsInit {
 public:
  SharedConstantsInit();
  ~SharedConstantsInit();
  SharedConstantsInit(const SharedConstantsInit&) = delete;
  SharedConstantsInit& operator=(const SharedConstantsInit&) = delete;
};

}  // namespace Varnu

static const Varnu::SharedConstantsInit sharedConstantsInit;

// The catalogue's road against arbitrary bytes: text-file decoding, parsing, and a walk over the
// whole tree with name look-ups and texts between the steps. A strict DOM failure may surface as
// platform::XmlDomError; anything else that goes wrong is a fault.
#include <cstdint>
#include <cstdlib>

#include "SilentDialogs.h"
#include "framework/XMLDoc.h"

namespace {

void walk(Varnu::XMLNode& parent) {
  for (Varnu::XMLNode child = parent.firstChild(); !child.isNull(); child = parent.nextChild()) {
    const Varnu::Str name = child.name();
    child.text();
    const Varnu::XMLNode found = parent.child(name);
    if (!found.isNull() && found.name() != name) std::abort();
    walk(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentDialogs silent;
  Varnu::setUserDialogs(&silent);
  const Varnu::Str text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
  Varnu::XMLDoc doc;
  const bool wellFormed = doc.loadText(text);
  Varnu::XMLElement root = doc.root();
  if (root.isNull() == wellFormed) std::abort();
  try {
    root.text();
    walk(root);
  } catch (const platform::XmlDomError&) {
  }
  return 0;
}

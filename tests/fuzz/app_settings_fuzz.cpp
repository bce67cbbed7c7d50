// The settings file against arbitrary bytes, packed or plain: every key gets a value, and what
// a save writes reads back as the same record.
#include <cstdint>
#include <cstdlib>

#include "app/Settings.h"

namespace {

bool same(const WindowSettings& left, const WindowSettings& right) {
  IniDocument leftDocument;
  IniDocument rightDocument;
  writeSettings(leftDocument, left);
  writeSettings(rightDocument, right);
  return leftDocument.text() == rightDocument.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const IniDocument document = IniDocument::parse(settingsText(bVect(data, data + size)));
  const WindowSettings settings = readSettings(document);
  IniDocument saved = document;
  writeSettings(saved, settings);
  if (!same(readSettings(IniDocument::parse(saved.text())), settings)) std::abort();
  return 0;
}

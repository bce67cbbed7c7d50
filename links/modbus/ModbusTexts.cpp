#include "links/modbus/ModbusTexts.h"

#include <mutex>

#include "texts/LanguageDB.h"

namespace MODBUS {

#define MODBUS_TEXT(key, englishDefault) Varnu::Str key(englishDefault);
#include "links/modbus/ModbusTexts.inc"
#undef MODBUS_TEXT

namespace {

const TextRow rows[] = {
#define MODBUS_TEXT(key, englishDefault) {#key, &key},
#include "links/modbus/ModbusTexts.inc"
#undef MODBUS_TEXT
};

}  // namespace

std::span<const TextRow> textRows() { return rows; }

// Every master loads them, also a job's short-lived readers on the job's thread while the window
// builds the next job and while another job's link reads them: only a text whose translation
// has changed is written, so that loads under an unchanged language write nothing at all.
void loadMessages() {
  static std::mutex loading;
  std::lock_guard<std::mutex> guard(loading);
  for (const TextRow& row : rows) {
    Varnu::Str translated = Varnu::translateKey(Varnu::Str(row.key));
    if (translated != *row.text) *row.text = std::move(translated);
  }
}

}  // namespace MODBUS

#include "links/modbus/ModbusTexts.h"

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

void loadMessages() {
  for (const TextRow& row : rows) *row.text = Varnu::translateKey(Varnu::Str(row.key));
}

}  // namespace MODBUS

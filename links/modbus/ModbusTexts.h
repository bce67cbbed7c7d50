#pragma once
// The Modbus master's own texts. Each holds its English default from program start and is
// replaced by its translation whenever a master is built.
#include <span>

#include "framework/Str.h"

namespace MODBUS {

#define MODBUS_TEXT(key, englishDefault) extern Varnu::Str key;
#include "links/modbus/ModbusTexts.inc"
#undef MODBUS_TEXT

struct TextRow {
  const char* key;
  Varnu::Str* text;
};

// Every text in table order.
std::span<const TextRow> textRows();

// Each text becomes translateKey of its key, whatever that gives; a text whose translation is
// what it holds already is not written.
void loadMessages();

}  // namespace MODBUS

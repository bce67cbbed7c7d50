#pragma once
// Identification of the connected controller through a short-lived reader: who is there (model,
// hardware family, identification code). Free functions, so that any job holding a reader can
// use them.
#include <cstddef>
#include <cstdint>

#include "framework/Str.h"
#include "links/modbus/HwController.h"

namespace Varnu::CTRLJET {

// A model name read shorter than this is a bad read.
constexpr size_t ShortestModelRead = 3;

struct ControllerIdentity {
  Str model;
  Str family;
  int32_t identCode = -1;
};

// Opens the reader's serial link with its default settings, up to attempts times, waiting
// waitMs after every failed attempt (the last one too).
bool openReaderWithRetries(HwController& reader, int attempts, uint32_t waitMs);

// Up to five passes, each reading what is not yet good (a model of more than two characters, a
// family at all, a code); model and code end the passes, the family does not hold them open.
void readIdentity(HwController& reader, ControllerIdentity& identity);

}  // namespace Varnu::CTRLJET

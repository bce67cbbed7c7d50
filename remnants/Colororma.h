#pragma once
// The display pages' colour list: entries sorted by ascending id, looked up by id or by name.
#include <cstdint>
#include <vector>

#include "framework/Str.h"

namespace remnants {

struct OrmaColor {
  Varnu::Str name;
  int32_t id = 0;
  uint32_t colourValue = 0;
};

// Null entries may stand in the list; the lookups step over them (by name) or stop at them (by id).
using OrmaColorList = std::vector<const OrmaColor*>;

// Binary search by id; 0 when the id is not found.
uint32_t OrmaColorValueById(const OrmaColorList& list, int32_t id);
// The first entry whose name matches, ignoring letter case; 0 when none does.
int32_t OrmaColorIdByName(const OrmaColorList& list, const Varnu::Str& name);

}  // namespace remnants

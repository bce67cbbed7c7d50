/*
 * Looks up colours in a list of entry pointers, by id with a binary search and by name with a scan
 * from the front.
 */
#include "remnants/Colororma.h"

namespace remnants {

uint32_t OrmaColorValueById(const OrmaColorList& list, int32_t id) {
  long lo = 0;
  long hi = static_cast<long>(list.size()) - 1;
  while (lo <= hi) {
    const long mid = (lo + hi) / 2;
    const OrmaColor* entry = list[mid];
    // A null entry has no id to tell which half to search next.
    if (!entry) return 0;
    if (entry->id == id) return entry->colourValue;
    if (entry->id < id) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}

int32_t OrmaColorIdByName(const OrmaColorList& list, const Varnu::Str& name) {
  const Varnu::Str wanted = name.toUpper();
  for (const OrmaColor* entry : list) {
    if (entry && entry->name.toUpper() == wanted) return entry->id;
  }
  return 0;
}

}  // namespace remnants

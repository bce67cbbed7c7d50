/*
 * A linear search over upper-cased texts, so the first of several equal entries wins;
 * portItemToSelect adds the fallback to the first entry.
 */
#include "app/ComboItems.h"

using Varnu::Str;

int findItemIgnoringCase(const std::vector<Str>& items, const Str& text) {
  const Str wanted = text.toUpper();
  for (std::size_t index = 0; index < items.size(); ++index)
    if (items[index].toUpper() == wanted) return static_cast<int>(index);
  return -1;
}

int portItemToSelect(const std::vector<Str>& items, const Str& text) {
  const int found = findItemIgnoringCase(items, text);
  if (found >= 0) return found;
  return items.empty() ? -1 : 0;
}

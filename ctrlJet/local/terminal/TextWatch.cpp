/*
 * Searches the reply once at construction, then lets each added byte set a marker's flag, which
 * stays set for the answer.
 */
#include "ctrlJet/local/terminal/TextWatch.h"

#include "platform/CaseMap.h"

namespace Varnu::CTRLJET {

TextWatch::TextWatch(Str& reply, std::vector<Str> markers, bool caseSensitive)
    : reply_(reply), markers_(std::move(markers)), caseSensitive_(caseSensitive), seen_(markers_.size()) {
  // Both sides are folded before the first search, or a mixed-case marker could never match.
  if (!caseSensitive_) {
    reply_.makeLower();
    for (Str& marker : markers_) marker.makeLower();
  }
  for (size_t i = 0; i < markers_.size(); ++i) seen_[i] = reply_.find(markers_[i]) != Str::npos;
}

void TextWatch::take(char byte) {
  reply_ << byte;
  if (!caseSensitive_) reply_.back() = platform::toLowerUnit(reply_.back());
  for (size_t i = 0; i < markers_.size(); ++i)
    if (!seen_[i]) seen_[i] = endsWith(markers_[i]);
}

bool TextWatch::endsWith(const Str& text) const {
  // The size test comes first so the subtraction cannot wrap below zero.
  return reply_.size() >= text.size() && reply_.compare(reply_.size() - text.size(), text.size(), text) == 0;
}

int TextWatch::found() const {
  // List order beats arrival: markers "error", "ok" with reply "ok error" give 0.
  for (size_t i = 0; i < seen_.size(); ++i)
    if (seen_[i]) return static_cast<int>(i);
  return -1;
}

}  // namespace Varnu::CTRLJET

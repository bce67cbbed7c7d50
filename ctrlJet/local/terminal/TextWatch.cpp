#include "ctrlJet/local/terminal/TextWatch.h"

#include "platform/CaseMap.h"

namespace Varnu::CTRLJET {

TextWatch::TextWatch(Str& reply, std::vector<Str> markers, bool caseSensitive, Str first,
                     StrayAcknowledgements* strays)
    : reply_(reply), markers_(std::move(markers)), caseSensitive_(caseSensitive), first_(std::move(first)),
      strays_(strays), seen_(markers_.size()) {
  if (!caseSensitive_) {
    reply_.makeLower();
    first_.makeLower();
    for (Str& marker : markers_) marker.makeLower();
  }
  const size_t firstAt = reply_.find(first_);
  from_ = firstAt == Str::npos ? Str::npos : firstAt + first_.size();
  if (from_ == Str::npos) return;
  for (size_t i = 0; i < markers_.size(); ++i) seen_[i] = reply_.find(markers_[i], from_) != Str::npos;
}

void TextWatch::take(char byte) {
  if (strays_ != nullptr && from_ != Str::npos && isAcknowledgement(static_cast<uint8_t>(byte))) strays_->heard(1);
  reply_ << byte;
  if (!caseSensitive_) reply_.back() = platform::toLowerUnit(reply_.back());
  if (from_ == Str::npos) {
    if (!endsWith(first_)) return;
    from_ = reply_.size();
  }
  for (size_t i = 0; i < markers_.size(); ++i) {
    const Str& marker = markers_[i];
    if (!seen_[i] && reply_.size() >= from_ + marker.size()) seen_[i] = endsWith(marker);
  }
}

bool TextWatch::endsWith(const Str& text) const {
  return reply_.size() >= text.size() && reply_.compare(reply_.size() - text.size(), text.size(), text) == 0;
}

int TextWatch::found() const {
  for (size_t i = 0; i < seen_.size(); ++i)
    if (seen_[i]) return static_cast<int>(i);
  return -1;
}

}  // namespace Varnu::CTRLJET

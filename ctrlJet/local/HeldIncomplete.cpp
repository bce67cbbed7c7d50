#include "ctrlJet/local/HeldIncomplete.h"

namespace Varnu::CTRLJET {

void HeldIncomplete::hold(const Str& sentence) {
  armed_.clear();
  publish(sentence);
}

void HeldIncomplete::clear() { hold(Str()); }

// Once the sentence is up, later frames change nothing: no wait for them to leave.
void HeldIncomplete::touching(const Str& sentence) { armed_ = sentence == sentence_ ? Str() : sentence; }

void HeldIncomplete::frameLeft() {
  if (!awaitsFrame()) return;
  const Str sentence = armed_;
  hold(sentence);
}

void HeldIncomplete::publish(const Str& sentence) {
  if (sentence == sentence_) return;
  sentence_ = sentence;
  if (publish_) publish_(sentence_);
}

}  // namespace Varnu::CTRLJET

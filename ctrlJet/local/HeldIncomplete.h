#pragma once
// What the controller may hold cut short: the sentence a failed or aborted job adds to its result
// ("... download it again!"). Every road keeps it here, so the rule has one place:
// - it goes up when a frame that erases or writes the controller's store has left the port (the
//   road names the sentence before such a frame goes: touching), or at once where the road knows
//   the store may be cut (hold);
// - it stays through every end, whatever failed;
// - only bytes the controller sent that prove the whole file there take it down (clear), and the
//   road that calls clear names those bytes beside the call.
// Each change is published at once, so a run ended from outside can say it before the job ends.
#include <functional>

#include "framework/Str.h"

namespace Varnu::CTRLJET {

class HeldIncomplete {
 public:
  using Publish = std::function<void(const Str& sentence)>;
  explicit HeldIncomplete(Publish publish) : publish_(std::move(publish)) {}

  // Empty while the controller is known to hold no file cut short.
  const Str& sentence() const { return sentence_; }
  void hold(const Str& sentence);
  void clear();
  // The next frame that leaves the port erases or writes the store: the sentence goes up then. A
  // frame only queued may still be dropped unsent and touches nothing.
  void touching(const Str& sentence);
  bool awaitsFrame() const { return !armed_.empty(); }
  // A frame left the port (or may leave it still: the port let go of it too late to tell).
  void frameLeft();

 private:
  void publish(const Str& sentence);

  Str sentence_;
  Str armed_;
  Publish publish_;
};

}  // namespace Varnu::CTRLJET

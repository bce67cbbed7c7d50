#pragma once
// Looks for marker texts in a terminal reply that grows one byte at a time. Each byte is
// lower-cased once as it arrives and only the tail it can complete is compared, so a chatty
// controller costs time linear in its text, and the answer equals a search of the whole text.
#include <vector>

#include "framework/Str.h"

namespace Varnu::CTRLJET {

class TextWatch {
 public:
  // The reply is the caller's, kept (and, unless caseSensitive, lower-cased) as the job's texts
  // say; what it holds already is searched first.
  TextWatch(Str& reply, std::vector<Str> markers, bool caseSensitive);

  void take(char byte);
  // The first marker, in the order given, that the reply holds; -1 for none.
  int found() const;

 private:
  bool endsWith(const Str& text) const;

  Str& reply_;
  std::vector<Str> markers_;
  bool caseSensitive_;
  std::vector<bool> seen_;
};

}  // namespace Varnu::CTRLJET

#pragma once
// Looks for marker texts in a terminal reply that grows one byte at a time. Each byte is
// lower-cased once as it arrives and only the tail it can complete is compared, so a chatty
// controller costs time linear in its text, and the answer equals a search of the whole text.
#include <vector>

#include "ctrlJet/local/terminal/BlockReply.h"
#include "framework/Str.h"

namespace Varnu::CTRLJET {

class TextWatch {
 public:
  // The reply is the caller's, kept (and, unless caseSensitive, lower-cased) as the job's texts
  // say; what it holds already is searched first. With a text to come first (the echo of the job's
  // own command, which may hold a marker's words), a marker counts only where it begins after
  // that text's first end. Acknowledgement bytes that come after it are given to strays, where
  // the caller awaits no block's reply.
  TextWatch(Str& reply, std::vector<Str> markers, bool caseSensitive, Str first = Str(),
            StrayAcknowledgements* strays = nullptr);

  void take(char byte);
  // The first marker, in the order given, that the reply holds; -1 for none.
  int found() const;

 private:
  bool endsWith(const Str& text) const;

  Str& reply_;
  std::vector<Str> markers_;
  bool caseSensitive_;
  Str first_;
  StrayAcknowledgements* strays_;
  // Where the markers' search starts: after the first text, npos until it came.
  size_t from_;
  std::vector<bool> seen_;
};

}  // namespace Varnu::CTRLJET

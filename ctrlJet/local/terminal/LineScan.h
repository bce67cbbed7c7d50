#pragma once
// The terminal's lines as answers to what the job asked: a line counts only when it came after the
// job asked, and only by what it is; what stood before, a line then under way included, answers
// something earlier. Each whole line is looked at once, and the line under way again only when it
// grew, so a chatty terminal costs time linear in what it typed.
#include <cstddef>
#include <functional>

#include "ctrlJet/local/terminal/TerminalReader.h"

namespace Varnu::CTRLJET {

class LineScan {
 public:
  // Looks at what the reader takes from now on.
  explicit LineScan(const TerminalReader& reader);

  // A whole line equal to text came, in any letter case, trailing blanks aside.
  bool cameEqualTo(const Str& text);
  // The first line, whole or still under way, that holds one of the marks in any letter case: the
  // first of those it holds in the order given, -1 for none. Looking again begins at that line.
  int holding(const std::vector<Str>& marks);
  // That line as far as it came, whole once its end came.
  const Str& heldLine() const;
  // The line that held a mark has come whole.
  bool heldLineWhole() const { return next_ < reader_.words().size(); }

 private:
  // The first whole line from next_ on for which fits holds, else the line under way when it grew
  // since the last look and underWay is asked; next_ is left at it.
  bool find(const std::function<bool(const Str& lowerLine)>& fits, bool underWay);

  const TerminalReader& reader_;
  size_t next_;
  // The word count and length of the line under way at the last look at it.
  size_t lookedWords_ = 0;
  size_t lookedLength_ = 0;
};

}  // namespace Varnu::CTRLJET

#pragma once
// The boxes of a run nobody watches (the command line, a machine without a display): the text
// goes with its title to stderr and to the program log, and the box "closes" at once with its
// only button, OK; an input box shows its prompt and closes as cancelled.
#include "framework/UserDialogs.h"

namespace Varnu {

class HeadlessDialogs : public UserDialogs {
 public:
  void infoBox(const Str& text) override;
  void information(const Str& text) override;
  void error(const Str& text) override;
  void warning(const Str& text) override;
  std::optional<Str> inputBox(const Str& caption, const Str& prompt, const Str& initial) override;

 private:
  static void show(const Str& title, const Str& text);
};

}  // namespace Varnu

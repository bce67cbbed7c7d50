#pragma once
// The boxes of a run nobody watches (the command line, a machine without a display): the text
// goes with its title to stderr and to the program log, and the box "closes" at once with its
// only button, OK.
#include "framework/UserDialogs.h"

namespace Varnu {

class HeadlessDialogs : public UserDialogs {
 public:
  void infoBox(const Str& text) override;
  void information(const Str& text) override;
  void error(const Str& text) override;
  void warning(const Str& text) override;

 private:
  static void show(const char* title, const Str& text);
};

}  // namespace Varnu

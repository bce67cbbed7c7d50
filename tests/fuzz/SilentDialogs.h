#pragma once
// Fuzzed input makes the framework report conversion and format failures in boxes; nobody is
// there to read them, and the headless boxes would flood stderr.
#include "framework/UserDialogs.h"

class SilentDialogs : public Varnu::UserDialogs {
 public:
  void infoBox(const Varnu::Str&) override {}
  void information(const Varnu::Str&) override {}
  void error(const Varnu::Str&) override {}
  void warning(const Varnu::Str&) override {}
};

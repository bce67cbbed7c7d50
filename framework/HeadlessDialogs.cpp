#include "framework/HeadlessDialogs.h"

#include <cstdio>

#include "framework/Log.h"

namespace Varnu {

void HeadlessDialogs::infoBox(const Str& text) { show("Info", text); }
void HeadlessDialogs::information(const Str& text) { show("Information", text); }
void HeadlessDialogs::error(const Str& text) { show("Error", text); }
void HeadlessDialogs::warning(const Str& text) { show("Warning", text); }

std::optional<Str> HeadlessDialogs::inputBox(const Str& caption, const Str& prompt, const Str& initial) {
  show(caption, prompt + " " + initial);
  return std::nullopt;
}

// One locked write per box, so that boxes shown from several threads do not mix on the terminal.
void HeadlessDialogs::show(const Str& title, const Str& text) {
  Str line(title);
  line << ": " << text;
  const std::string bytes = line.toUtf8() + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  logMessage(__FILE_NAME__, "HeadlessDialogs::show", __LINE__, line);
}

}  // namespace Varnu

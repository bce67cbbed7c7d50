#pragma once
// The translation of the window's captions and of its own message texts.
#include "app/WindowTexts.h"
#include "framework/Str.h"


namespace kestra::window {

class ControlSet;

// The program's display name (the application title after "Tavrix "), and the data files.
extern const Varnu::Str programTitle;
extern const Varnu::Str catalogueFileName;
extern const Varnu::Str settingsFileName;
// Set by the start-up. Qt's application display name would be appended to every window title.
extern Varnu::Str applicationTitle;

// Gives the window message texts and every translatable caption, hint, column title and the
// program-file filter the texts of their keys. Runs once, while the window is built.
void applyLanguage(ControlSet& controls);

}  // namespace kestra::window

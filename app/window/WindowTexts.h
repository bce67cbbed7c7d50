#pragma once
// The window's own message texts and the translation of its captions.
#include "framework/Str.h"

// The sixteen window message texts (two of them, the product lookup's, live with the catalogue's
// product choice). English until applyLanguage gives them their translations.
extern Varnu::Str STR_MSG_TIME_TO_END;
extern Varnu::Str STR_MSG_UNKNOWN_FORMAT_FILE;
extern Varnu::Str STR_MSG_SELECT_AN_EXISTING_FILE;
extern Varnu::Str STR_MSG_FILE_EXTENSION_NOT_COMPATIBLE;
extern Varnu::Str STR_MSG_USE_ONLY_BIN_TVXB_FILE;
extern Varnu::Str STR_MSG_USE_ONLY_SHR_FILE;
extern Varnu::Str STR_MSG_CANNOT_READ_KERNEL;
extern Varnu::Str STR_MSG_CANT_READ_ORMA;
extern Varnu::Str STR_MSG_CANNOT_READ_PROGRAM;
extern Varnu::Str STR_WEB_SITE_FOLDER;
extern Varnu::Str STR_SELECT_WEB_SITE_FOLDER;
extern Varnu::Str STR_SELECT_WEB_SITE_FILE;
extern Varnu::Str STR_MSG_ORMA_FILE_TOO_LARGE;
extern Varnu::Str STR_AUTOMATIC_UNLOCK;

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

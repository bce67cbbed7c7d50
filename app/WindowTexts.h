#pragma once
// The main window's own message texts: English defaults here; the window puts in their
// translations when it is built. The two texts of the product lookup live with it in
// catalogue/ProductChoice.h.
#include "framework/Str.h"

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

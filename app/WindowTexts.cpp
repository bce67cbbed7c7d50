/*
 * Defines the window's messages as writable globals, so each has a usable text before any
 * translation is assigned.
 */
#include "app/WindowTexts.h"

using Varnu::Str;

// Read these when the text is shown: a copy taken earlier keeps the English words. Static
// initialisers in other files may run before these are built.
Str STR_MSG_TIME_TO_END = u"Time To End";
Str STR_MSG_UNKNOWN_FORMAT_FILE = u"Unknown format file";
Str STR_MSG_SELECT_AN_EXISTING_FILE = u"Select an existing file";
Str STR_MSG_FILE_EXTENSION_NOT_COMPATIBLE = u"File extension not compatible";
Str STR_MSG_USE_ONLY_BIN_TVXB_FILE = u"Use only BIN or TVXB files";
Str STR_MSG_USE_ONLY_SHR_FILE = u"Use only SHR image files";
Str STR_MSG_CANNOT_READ_KERNEL = u"Cannot read kernel";
Str STR_MSG_CANT_READ_ORMA = u"Cannot read ORMA pages file";
Str STR_MSG_CANNOT_READ_PROGRAM = u"Cannot read program";
Str STR_WEB_SITE_FOLDER = u"Web Site Folder";
Str STR_SELECT_WEB_SITE_FOLDER = u"Select Web Site Folder";
Str STR_SELECT_WEB_SITE_FILE = u"Select Web Site File";
Str STR_MSG_ORMA_FILE_TOO_LARGE = u"The size of the ORMA file is too large for the selected controller";
Str STR_AUTOMATIC_UNLOCK = u"Automatic unlock";

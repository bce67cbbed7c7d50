#pragma once
// Why a command line is refused, in the interface language: a production script reads it in the
// result file, a technician in the status line. Each text is looked up when the line is read,
// with its English default where the language database has no text for its key.
#include "framework/Str.h"

enum class CommandLineText {
#define COMMAND_LINE_TEXT(key, englishDefault) key,
#include "app/CommandLineTexts.inc"
#undef COMMAND_LINE_TEXT
};

Varnu::Str commandLineText(CommandLineText text);
// The text with its %s field replaced by the word.
Varnu::Str commandLineText(CommandLineText text, const Varnu::Str& word);

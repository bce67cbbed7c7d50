#pragma once
// The combo box's exact-match search, which the command line, the settings load and the COM
// refresh use to pick an item by its text.
#include <vector>

#include "framework/Str.h"

// The index of the first item equal to the text with letter case ignored, or -1.
int findItemIgnoringCase(const std::vector<Varnu::Str>& items, const Varnu::Str& text);

// The item a stored or typed port name selects: its own entry when the list holds it, else the
// first entry (-1 only for an empty list).
int portItemToSelect(const std::vector<Varnu::Str>& items, const Varnu::Str& text);

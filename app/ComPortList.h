#pragma once
// The COM names the two port boxes offer: the port map in its order (the registry file's
// explicit bindings, then the automatic names of the serial devices sysfs shows), each name
// upper-cased and trimmed, kept when it begins with "COM" and has at most five characters;
// duplicates stay. Without any such name the list is COM1 .. COM30. Each step goes to the
// program log. The boxes stay editable: the list only proposes names.
#include <string>
#include <vector>

#include "framework/Str.h"
#include "platform/Registry.h"

std::vector<Varnu::Str> loadSystemCOMlist(const platform::Registry& registry, const std::string& sysfsRoot = "/sys");
std::vector<Varnu::Str> loadSystemCOMlist();

// The refresh button: the new list, and the entry to choose for what the box showed before
// (its own entry, letter case ignored, else the first).
struct PortListRefresh {
  std::vector<Varnu::Str> items;
  int selected = 0;
};
PortListRefresh refreshPortList(const Varnu::Str& shownBefore, std::vector<Varnu::Str> newItems);

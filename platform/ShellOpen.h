#pragma once
// Opening a file with the program the desktop associates with it, not waited for. Tests install
// a hook of their own, so no desktop program starts.
#include <functional>
#include <string>

namespace platform {

using ShellOpenHook = std::function<bool(const std::string& path)>;

// True when the opener was started.
bool shellOpen(const std::string& path);
// nullptr brings back the desktop's opener (xdg-open).
void setShellOpenHook(ShellOpenHook hook);

}  // namespace platform

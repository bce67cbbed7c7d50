#pragma once
// Whether a display that the environment names can be opened, found out before Qt is asked to
// open it: Qt reports its own failure as a platform plugin that could not be loaded, which reads
// as a broken installation to whoever watches a line station's log, though the run goes on.
namespace kestra::window {

// DISPLAY, connected to with this user's X authority, as Qt's xcb platform connects.
bool xDisplayOpens();
// WAYLAND_DISPLAY: a socket in XDG_RUNTIME_DIR, or the path it names.
bool waylandDisplayOpens();
// Whether Qt holds a platform plugin for the platform key ("xcb", "wayland") that loads: a
// plugin that is not installed, or one whose libraries are missing, would make Qt print the
// same alarm as a display it cannot open. Asked before the application object exists.
bool qtPlatformLoads(const char* key);

}  // namespace kestra::window

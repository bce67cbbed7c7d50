#pragma once
// The settings file "Kestra.ini": the window's choices from one run to the next, as one record
// with a field per key (named after the key, in the form its control takes), the rules that turn
// a key's text into a field and back, and the file's load and save. The keys, their types,
// defaults, load order and save order are generated into app/SettingsKeys.inc.
//
// On disk the file is the compressed container (framework/Lzrw.h) of ini text in section
// "SETTINGS"; a plain ini file is read as well. The text is written as UTF-8 behind a byte-order
// mark, so that a path outside Windows-1252 comes back as it was; a text without the mark is
// read as Windows-1252, as older files are.
#include <optional>

#include "app/IniDocument.h"
#include "catalogue/ProductChoice.h"
#include "framework/Str.h"
#include "framework/bVect.h"

// How a key's value meets its control.
enum class SettingsCodec {
  itemIndex,     // a combo's item index or a list row's position (-1: none)
  checkBox,      // ticked when the value is 1; written 1 or 0
  text,          // an edit's text, verbatim
  position,      // an up-down's position read as an integer; written as its edit's text
  action,        // the action radio buttons
  connection,    // the active connection page
  programMode,   // the programming-mode radio buttons
  comPort,       // a COM-port box: upper-cased on load, selected through portItemToSelect
  remotePort,    // an edit holding a number: decimal on load, 21 when written and no integer
  webAllSingle,  // the web-site radio buttons, applied only under the web-site action
};

template <SettingsCodec>
struct SettingsField;
template <> struct SettingsField<SettingsCodec::itemIndex> { using type = int; };
template <> struct SettingsField<SettingsCodec::checkBox> { using type = bool; };
template <> struct SettingsField<SettingsCodec::text> { using type = Varnu::Str; };
template <> struct SettingsField<SettingsCodec::position> { using type = Varnu::Str; };
// The selected action button; nothing when none is (a stored 2, say).
template <> struct SettingsField<SettingsCodec::action> { using type = std::optional<Action>; };
// Page index 0 Local, 1 RemoteOLD, 2 Modbus RTU, 3 Modbus TCP.
template <> struct SettingsField<SettingsCodec::connection> { using type = int; };
// 0 Auto, 1 DTR, 2 DTR-RTS, 3 Manual; -1 when no button is selected.
template <> struct SettingsField<SettingsCodec::programMode> { using type = int; };
template <> struct SettingsField<SettingsCodec::comPort> { using type = Varnu::Str; };
template <> struct SettingsField<SettingsCodec::remotePort> { using type = Varnu::Str; };
// Loaded: 0 selects "all files", 1 "a single file", anything else clears both. Saved: 0 when
// "all files" is selected, else 1.
template <> struct SettingsField<SettingsCodec::webAllSingle> { using type = int; };

struct WindowSettings {
#define SETTINGS_KEY(name, readAs, textDefault, integerDefault, codec) \
  SettingsField<SettingsCodec::codec>::type name{};
#include "app/SettingsKeys.inc"
};

// The record of a settings document: every key read with its default when missing (or, for an
// integer key, when its value is no integer).
WindowSettings readSettings(const IniDocument& document);
// The 45 keys written into section "SETTINGS" in save order; other sections and keys stay.
void writeSettings(IniDocument& document, const WindowSettings& settings);

// The controls' own starting values, which stand when there is no settings file at all: they
// differ from the key defaults (TCP addresses 192.168.0.1, stop bits "1 Bit", COM boxes empty).
WindowSettings designSettings();

// exeDir + "..\Config\Kestra.ini".
Varnu::Str settingsPath(const Varnu::Str& exeDir);

// The settings text of a file's bytes: the container unpacked (bytes that form no valid container
// taken as they are), then UTF-8 behind a byte-order mark, else Windows-1252.
Varnu::Str settingsText(const bVect& fileBytes);
// The settings text of the file at the path; nothing when no file is there.
std::optional<Varnu::Str> readSettingsText(const Varnu::Str& path);

// The record of the file, after the program-log line "Load ini configuration <path>"; nothing
// when no file is at the path (the window then applies setDefaultSettings).
std::optional<WindowSettings> loadIniFile(const Varnu::Str& path);

// Writes the record over the file's own text as the load reads it, so other sections and keys
// survive, packed, in one replacement of the file. When the file cannot be written the old one
// stays byte for byte, the program log gets a line, and a Varnu::Excpt naming the file and the
// system's error is thrown.
void saveIniFile(const Varnu::Str& path, const WindowSettings& settings);

/*
 * Moves the window's settings between a file and a WindowSettings record. On load the bytes are
 * unpacked, decoded and parsed into an IniDocument, and each key's value passes through its Codec
 * into a field. A save goes back through the same codecs, but starts from the text then in the
 * file. The key list is included under different macro definitions, so reading and writing need no
 * key lists of their own.
 */
#include "app/Settings.h"

#include "app/FileChecks.h"
#include "framework/Log.h"
#include "framework/Lzrw.h"
#include "platform/Paths.h"
#include "platform/ShownName.h"
#include "platform/Utf8.h"

#include <string_view>

using Varnu::Str;

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

const Str kSection = u"SETTINGS";

template <SettingsCodec codec>
using Field = typename SettingsField<codec>::type;

// Each key's stored text or integer becomes its field, and its field becomes the stored text.
template <SettingsCodec codec>
struct Codec;

template <> struct Codec<SettingsCodec::itemIndex> {
  static int load(int value) { return value; }
  static Str save(int field) { return Str(field); }
};
template <> struct Codec<SettingsCodec::checkBox> {
  static bool load(int value) { return value == 1; }
  static Str save(bool field) { return Str(field); }
};
template <> struct Codec<SettingsCodec::text> {
  static Str load(const Str& value) { return value; }
  static Str save(const Str& field) { return field; }
};
// The load goes through an integer, so a stored text that is no integer gives the key's default;
// the save writes the edit's text without such a test.
template <> struct Codec<SettingsCodec::position> {
  static Str load(int value) { return Str(value); }
  static Str save(const Str& field) { return field; }
};
// Not every value comes back as it went: downloadPages is written as 0 and loads as download,
// while a stored 2 loads as nothing and is then written as 1.
template <> struct Codec<SettingsCodec::action> {
  static std::optional<Action> load(int value) {
    if (value == 0) return Action::download;
    if (value == 1) return Action::upload;
    if (value == 3) return Action::downloadWeb;
    return std::nullopt;
  }
  // The pages action is kept as the program download; no action counts as the upload.
  static Str save(const std::optional<Action>& field) {
    if (field == Action::download || field == Action::downloadPages) return Str(0);
    return Str(field == Action::downloadWeb ? 3 : 1);
  }
};
// The fallback depends on the direction: a stored 7 loads as page 0, while a field of 7 is written
// as 1.
template <> struct Codec<SettingsCodec::connection> {
  static int load(int value) { return value >= 1 && value <= 3 ? value : 0; }
  static Str save(int field) { return Str(field == 0 || field == 2 || field == 3 ? field : 1); }
};
// A stored 5 loads as -1; saving that -1 writes 0, so the file again holds a mode in range.
template <> struct Codec<SettingsCodec::programMode> {
  static int load(int value) { return value >= 0 && value <= 3 ? value : -1; }
  static Str save(int field) { return Str(field >= 0 && field <= 3 ? field : 0); }
};
template <> struct Codec<SettingsCodec::comPort> {
  static Str load(const Str& value) { return value.toUpper(); }
  static Str save(const Str& field) { return field; }
};
template <> struct Codec<SettingsCodec::remotePort> {
  static Str load(int value) { return Str(value); }
  static Str save(const Str& field) { return Str(iniInteger(field).value_or(21)); }
};
template <> struct Codec<SettingsCodec::webAllSingle> {
  static int load(int value) { return value; }
  static Str save(int field) { return Str(field == 0 ? 0 : 1); }
};

// The key's stored value as its "read as" column says, with its default.
struct ReadInteger {
  // Both readers take both defaults and leave one unused, so that one macro can call either with
  // the same arguments.
  static int read(const IniDocument& document, const char16_t* key, const char16_t*, int fallback) {
    return document.readInteger(kSection, key, fallback);
  }
};
struct ReadText {
  static Str read(const IniDocument& document, const char16_t* key, const char16_t* fallback, int) {
    return document.readString(kSection, key, fallback);
  }
};
// SETTINGS_KEY pastes a key's readAs word onto SETTINGS_READ_, so the word "integer" picks
// ReadInteger.
#define SETTINGS_READ_integer ReadInteger
#define SETTINGS_READ_text ReadText

template <SettingsCodec codec>
void writeKey(IniDocument& document, const char16_t* key, const Field<codec>& field) {
  document.write(kSection, key, Codec<codec>::save(field));
}

}  // namespace

WindowSettings readSettings(const IniDocument& document) {
  WindowSettings settings;
// A default passes through the codec just as a stored value does: an action key with the default 2
// would load as no action.
#define SETTINGS_KEY(name, readAs, textDefault, integerDefault, codec) \
  settings.name =                                                      \
      Codec<SettingsCodec::codec>::load(SETTINGS_READ_##readAs::read(document, u## #name, textDefault, integerDefault));
#include "app/SettingsKeys.inc"
  return settings;
}

namespace {

// The codec of each key, for the save, which walks the keys in another order.
struct KeyCodecs {
// SETTINGS_SAVE receives a name alone; the constant of that name here gives writeKey its codec at
// compile time.
#define SETTINGS_KEY(name, readAs, textDefault, integerDefault, codec) \
  static constexpr SettingsCodec name = SettingsCodec::codec;
#include "app/SettingsKeys.inc"
};

}  // namespace

void writeSettings(IniDocument& document, const WindowSettings& settings) {
#define SETTINGS_SAVE(name) writeKey<KeyCodecs::name>(document, u## #name, settings.name);
#include "app/SettingsKeys.inc"
}

WindowSettings designSettings() {
  // An empty document yields every key's default; the assignments below replace some of them, so
  // they have to come after it.
  WindowSettings settings = readSettings(IniDocument());
  settings.Action = Action::download;
  settings.COMnum = Str();
  settings.RemDwl_COMnum = Str();
  settings.RemDwl_PreStopBit = 0;
  settings.RemDwl_PostStopBit = 0;
  settings.RemDwlTCP_IP1 = settings.RemDwlTCP_PostIP1 = u"192";
  settings.RemDwlTCP_IP2 = settings.RemDwlTCP_PostIP2 = u"168";
  settings.RemDwlTCP_IP3 = settings.RemDwlTCP_PostIP3 = u"0";
  settings.RemDwlTCP_IP4 = settings.RemDwlTCP_PostIP4 = u"1";
  settings.IPAddress = Str();
  settings.RemotePort = Str();
  return settings;
}

// The two parts are joined as they are, so exeDir has to end with a separator.
Str settingsPath(const Str& exeDir) { return Str(platform::readablePath(exeDir + "../Config/Kestra.ini")); }

// The settings hold paths: a name that is not UTF-8 keeps its bytes (platform/Utf8.h) in a file
// written as UTF-8, both ways. A file without the byte-order mark is an older one in Windows-1252.
Str settingsText(const bVect& fileBytes) {
  Varnu::Lzrw buffer;
  static_cast<bVect&>(buffer) = fileBytes;
  buffer.decompress();
  // The view points into buffer, so it holds only while buffer lives and is not changed.
  const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  if (bytes.size() > kUtf8ByteOrderMark.size() && bytes.starts_with(kUtf8ByteOrderMark))
    return Str(platform::bytesToUtf16(bytes.substr(kUtf8ByteOrderMark.size())));
  return Str(bytes.data(), static_cast<unsigned>(bytes.size()));
}

std::optional<Str> readSettingsText(const Str& path) {
  if (!fileExists(path)) return std::nullopt;
  Varnu::Lzrw buffer;
  buffer.load(path);
  return settingsText(buffer);
}

std::optional<WindowSettings> loadIniFile(const Str& path) {
  const std::optional<Str> text = readSettingsText(path);
  if (!text) return std::nullopt;
  Varnu::logMessage("wndKestra", "TfrmKestra::loadIniFile", __LINE__, Str(u"Load ini configuration ") + Str(platform::shownPath(path)));
  return readSettings(IniDocument::parse(*text));
}

void saveIniFile(const Str& path, const WindowSettings& settings) {
  // The file is read again here, so a change made to its other keys since the load is kept; with
  // no file, the record goes into an empty document.
  IniDocument document = IniDocument::parse(readSettingsText(path).value_or(Str()));
  writeSettings(document, settings);
  const std::string text = platform::utf16ToBytes(document.text());
  Varnu::Lzrw container;
  container.assign(text.begin(), text.end());
  container.compress(true);
  writeWholeFile(path, std::string(container.begin(), container.end()), "TfrmKestra::saveIniFile");
}

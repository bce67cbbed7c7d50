#pragma once
// Our stand-in for the Windows registry: one small text file of typed values, edited by hand.
// It is $KESTRA_REGISTRY when that is set (tests point it at a file of their own), else
// $XDG_CONFIG_HOME/kestra/registry, else ~/.config/kestra/registry. Example:
//
//   ; interface language (Eng, Ita, Ger, Fre, Rus, Spa or Por)
//   [HKEY_LOCAL_MACHINE\Software\Kelm\Tavrix\Settings\Config]
//   Language = "Ita"
//   ; operation level that shows the advanced controls
//   [HKEY_CURRENT_USER\Software\Tavrix\Kestra]
//   operation = dword:00000002
//   ; port map: a COM name bound to a device path
//   [HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM]
//   COM3 = "/dev/serial/by-id/usb-Maker_Controller-if00"
//
// Strings and DWORDs stay apart as in the registry: asking for a DWORD never yields a string
// that looks like a number, and dword:ffffffff reads as -1. Key paths and value names ignore
// ASCII letter case, as the registry does. Texts are UTF-8. Inside quotes, \" and \\ stand for
// a quote and a backslash. A line that cannot be read is skipped (the others still count) and
// described in problems().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot { localMachine, currentUser };

std::string registryFilePath();

class Registry {
 public:
  // A missing file is an empty registry: every key is missing.
  static Registry load(const std::string& path = registryFilePath());

  // A key path may start with a backslash ("\HARDWARE\DEVICEMAP\SERIALCOMM").
  bool hasKey(RegistryRoot root, std::string_view keyPath) const;
  std::optional<std::string> readString(RegistryRoot root, std::string_view keyPath,
                                        std::string_view valueName) const;
  std::optional<std::int32_t> readDword(RegistryRoot root, std::string_view keyPath,
                                        std::string_view valueName) const;
  // The names of the key's values in file order (empty when the key is missing).
  std::vector<std::string> valueNames(RegistryRoot root, std::string_view keyPath) const;

  // "<file>:<line>: <what is wrong>", one per skipped line.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  struct Value {
    std::string name;
    std::optional<std::string> text;
    std::optional<std::int32_t> dword;
  };
  struct Key {
    RegistryRoot root;
    std::string path;
    std::vector<Value> values;
  };

  class Parser;

  const Key* findKey(RegistryRoot root, std::string_view keyPath) const;
  const Value* findValue(RegistryRoot root, std::string_view keyPath,
                         std::string_view valueName) const;

  std::vector<Key> keys_;
  std::vector<std::string> problems_;
};

// The explicit part of the serial port map: the string values of the SERIALCOMM key, a COM name
// bound to the device path that carries it, in file order.
struct PortMapEntry {
  std::string comName;
  std::string devicePath;
};
inline constexpr std::string_view kPortMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
std::vector<PortMapEntry> portMap(const Registry& registry);

}  // namespace platform

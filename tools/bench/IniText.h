#pragma once
// A settings-like ini text of any size: sections of key=value lines with numbers, paths, flags
// and addresses, drawn from a fixed seed so every run sees the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

class IniText {
 public:
  static std::string make(size_t size) {
    IniText maker;
    while (maker.text.size() < size) maker.addLine();
    maker.text.resize(size);
    return std::move(maker.text);
  }

 private:
  uint32_t next() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  }

  void addLine() {
    static constexpr const char* kKeys[] = {"ComPort",  "BaudRate",    "ProductType", "ProgramFile",
                                            "PagesFile", "IpAddress",  "TcpPort",     "UnitId",
                                            "Retries",   "ShowReport", "WindowLeft",  "LastFolder"};
    if (next() % 24 == 0) text += "\r\n[SECTION" + std::to_string(++section) + "]\r\n";
    text += kKeys[next() % std::size(kKeys)];
    text += '=';
    addValue();
    text += "\r\n";
  }

  void addValue() {
    switch (next() % 4) {
      case 0: text += std::to_string(next() % 100000); break;
      case 1: text += next() % 2 ? "true" : "false"; break;
      case 2:
        text += "C:\\Products\\Model" + std::to_string(next() % 40) + "\\prog" +
                std::to_string(next() % 1000) + ".bin";
        break;
      default:
        text += "192.168." + std::to_string(next() % 256) + "." + std::to_string(next() % 256);
    }
  }

  std::string text;
  uint32_t seed = 20240601;
  int section = 0;
};

}  // namespace bench

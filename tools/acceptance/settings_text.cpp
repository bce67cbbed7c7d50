// settings_text FILE: prints the ini text held in a settings file's container, as UTF-8, so that
// a script can read what the program saved. Exit status 1 when the file is missing or its bytes
// form no valid container.
// settings_text --write FILE: stores the UTF-8 ini text read from standard input in a settings
// container at FILE, as the program saves it, so that a script can start the window on the page
// and with the choices it needs. Exit status 1 when the file cannot be written.
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "framework/Lzrw.h"
#include "platform/Utf8.h"

namespace {

int printText(const char* file) {
  Varnu::Lzrw container;
  container.load(Varnu::Str(platform::utf8ToUtf16(file)));
  if (!container.isCompressed() || !container.decompress()) {
    std::cerr << "settings_text: " << file << " is no settings container\n";
    return 1;
  }
  std::cout.write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
  return 0;
}

int writeText(const char* file) {
  const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  Varnu::Lzrw container;
  container.assign(text.begin(), text.end());
  container.compress(true);
  if (container.save(Varnu::Str(platform::utf8ToUtf16(file)))) return 0;
  std::cerr << "settings_text: " << file << " could not be written\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return printText(argv[1]);
  if (argc == 3 && std::string_view(argv[1]) == "--write") return writeText(argv[2]);
  std::cerr << "usage: settings_text FILE | settings_text --write FILE < TEXT\n";
  return 2;
}

// settings_text FILE: prints the ini text held in a settings file's container, as UTF-8, so that
// a script can read what the program saved. Exit status 1 when the file is missing or its bytes
// form no valid container.
#include <iostream>

#include "framework/Lzrw.h"
#include "platform/Utf8.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: settings_text FILE\n";
    return 2;
  }
  Varnu::Lzrw container;
  container.load(Varnu::Str(platform::utf8ToUtf16(argv[1])));
  if (!container.isCompressed() || !container.decompress()) {
    std::cerr << "settings_text: " << argv[1] << " is no settings container\n";
    return 1;
  }
  std::cout.write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
  return 0;
}

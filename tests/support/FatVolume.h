#pragma once
// A FAT file system such as the controller's drive holds, made by mtools (mformat, mcopy) into
// the file that stands for a volume's device node on a umockdev test bed: there the node is a
// plain file, which the programs under umockdev-wrapper read as /dev/sdb1.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/ToolRun.h"
#include "support/TempFolder.h"

namespace usbtest {

// A volume of 1 MiB whose root folder holds the one file; the node file itself is kept (umockdev
// marks it as a device), only its content is replaced. Throws std::runtime_error with mtools' word
// when the volume cannot be made.
inline void writeFatVolume(const std::filesystem::path& node, const std::string& name, const std::string& content) {
  constexpr uint32_t kToolTimeoutMs = 10000;
  constexpr size_t kToolOutputBytes = 4096;
  testsupport::TempFolder scratch;
  const std::string image = (scratch / "volume.img").string();
  const std::string file = (scratch / "file").string();
  testsupport::TempFolder::write(file, content);
  for (const auto& words : {std::vector<std::string>{"/usr/bin/mformat", "-i", image, "-C", "-T", "2048", "-v", "KELM", "::"},
                            std::vector<std::string>{"/usr/bin/mcopy", "-i", image, file, "::/" + name}}) {
    const platform::ToolRun run = platform::runTool(words, kToolTimeoutMs, kToolOutputBytes);
    if (!run.succeeded()) throw std::runtime_error("the drive holds no file system: " + run.failure(words[0]));
  }
  testsupport::TempFolder::write(node, testsupport::TempFolder::read(image));
}

}  // namespace usbtest

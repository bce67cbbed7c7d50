// The program's port backend over a registry file that a simulator rewrites while a port is being
// opened: the binding it opens and the side channel it checks come from one reading of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SioPortSupport.h"
#include "links/serial/SioLinuxDispatcher.h"
#include "platform/serial/SerialErrors.h"
#include "support/SideChannelSocket.h"
#include "support/TempFolder.h"

namespace {

// The registry file as a simulator rewrites it while a port opens: each reading of it gets the next
// of the texts, and every reading after the last text gets that one again. The file is a symbolic
// link to a FIFO, and the link moves on to a fresh FIFO before the one that served a reading ends,
// so the next reading waits for the next text.
class RewrittenRegistry {
 public:
  RewrittenRegistry(std::filesystem::path path, std::vector<std::string> texts)
      : path_(std::move(path)), texts_(std::move(texts)) {
    std::filesystem::remove(path_);
    pointAt(0);
    writer_ = std::thread([this] { serveReadings(); });
  }
  ~RewrittenRegistry() {
    stop_ = true;
    // A reading of its own lets the writer out of its wait for a reader.
    std::ifstream last(path_);
    std::string rest((std::istreambuf_iterator<char>(last)), std::istreambuf_iterator<char>());
    writer_.join();
  }

 private:
  std::filesystem::path fifo(size_t reading) const { return path_.string() + "." + std::to_string(reading); }

  void pointAt(size_t reading) {
    EXPECT_EQ(mkfifo(fifo(reading).c_str(), 0600), 0);
    const std::filesystem::path link = path_.string() + ".link";
    std::filesystem::create_symlink(fifo(reading), link);
    std::filesystem::rename(link, path_);
  }

  void serveReadings() {
    for (size_t reading = 0;; ++reading) {
      const int fd = ::open(fifo(reading).c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      // Whether to stop is taken once a reader has come: a writer that stopped on its way to the
      // next FIFO would leave the destructor's reading waiting for ever.
      const bool stopping = stop_;
      if (!stopping) {
        const std::string& text = texts_[std::min(reading, texts_.size() - 1)];
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        pointAt(reading + 1);
      }
      ::close(fd);
      if (stopping) return;
    }
  }

  std::filesystem::path path_;
  std::vector<std::string> texts_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

std::string simulatorBinding(const std::string& device, const std::string& socket) {
  return "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\nCOM9 = \"" + device +
         "\"\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\LinePeer]\nCOM9 = \"" + socket + "\"\n";
}

// A simulator was killed, and another takes COM9 over while the port opens. The killed one's
// pseudo-terminal may be another program's by now: it must not be opened because the side
// channel of the new simulator answers.
TEST(SystemBackend, OpensTheBindingItCheckedFromOneReadingOfTheFile) {
  testsupport::TempFolder folder;
  PtyPair killedSimulatorsPty;
  PtyPair newSimulatorsPty;
  const std::string newSocket = (folder / "new.sock").string();
  testsupport::SideChannelSocket newSimulator(newSocket, true);
  testsupport::ScopedRegistry registry("");
  RewrittenRegistry readings(registry.path(),
                             {simulatorBinding(killedSimulatorsPty.slavePath(), (folder / "killed.sock").string()),
                              simulatorBinding(newSimulatorsPty.slavePath(), newSocket)});

  std::shared_ptr<platform::serial::SerialDevice> device;
  EXPECT_EQ(SystemSerialBackend().Open("COM9", {}, device), platform::serial::kErrorSimulatorGone);
  EXPECT_EQ(device, nullptr);
}

}  // namespace

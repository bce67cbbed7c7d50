#pragma once
// What the USB tests share: the testbed, a mount table of their own, a statvfs double, a
// recording removal hook and an empty port map, installed for one test.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "links/usb/EjectUsb.h"
#include "platform/Utf8.h"
#include "support/RecordingRemoval.h"
#include "support/ScopedRegistry.h"
#include "support/TempFolder.h"
#include "support/UsbRecords.h"
#include "support/UsbTestbed.h"

namespace Varnu {
// Failures show the lines as text.
inline void PrintTo(const Str& text, std::ostream* out) { *out << '"' << text.toUtf8() << '"'; }
}  // namespace Varnu

namespace usbtest {

inline Varnu::Str str(const std::string& utf8) { return platform::utf8ToUtf16(utf8); }

// Answers from a table and remembers every mount point it was asked about.
class SpaceDouble : public platform::storage::VolumeSpace {
 public:
  std::optional<platform::storage::Space> query(const std::string& mountPoint) override {
    std::lock_guard<std::mutex> guard(lock_);
    asked.push_back(mountPoint);
    auto found = spaces.find(mountPoint);
    if (found == spaces.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, platform::storage::Space> spaces;
  std::vector<std::string> asked;

 private:
  std::mutex lock_;
};

class UsbFixture : public ::testing::Test {
 protected:
  UsbFixture() {
    testsupport::TempFolder::write(mountInfo, kMountInfo);
    DriveSources sources;
    sources.mountInfoPath = mountInfo.string();
    sources.space = &space;
    sources.removal = &removal;
    setDriveSources(sources);
  }
  ~UsbFixture() override { setDriveSources(DriveSources{}); }

  // Every drive of the fixture, with labels as udev writes them.
  void addAllDrives() {
    testbed.add(kOtherDrives);
    testbed.add(kControllerDrive);
    testbed.addLabel("MY\\x20STICK", "sdb1");
    testbed.addLabel("BACKUP", "sdc1");
    testbed.addLabel("SPARE", "sdc2");
    testbed.addLabel("DISC", "sr0");
  }

  // Set before the testbed starts its thread and unset after it ends: changing the environment
  // while another thread reads it can crash that thread.
  testsupport::ScopedRegistry registry{""};
  UsbTestbed testbed;
  testsupport::TempFolder folder;
  std::filesystem::path mountInfo = folder / "mountinfo";
  SpaceDouble space;
  testsupport::RecordingRemoval removal;
};

}  // namespace usbtest

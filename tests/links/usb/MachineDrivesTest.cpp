// The listings on the machine the tests run on: its own /sys, /dev and mount table.
#include <gmock/gmock.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "links/usb/ComPortLists.h"
#include "links/usb/EjectUsb.h"
#include "platform/Utf8.h"
#include "platform/storage/MountInfo.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingRemoval.h"

namespace {

namespace st = platform::storage;

// statvfs, remembering what it was asked.
class WatchedSpace : public st::VolumeSpace {
 public:
  std::optional<st::Space> query(const std::string& mountPoint) override {
    {
      // The lock covers only the set. The query runs outside it, so two listing threads do not
      // wait for each other's statvfs.
      std::lock_guard<std::mutex> guard(lock_);
      asked_.insert(mountPoint);
    }
    return st::systemVolumeSpace().query(mountPoint);
  }
  std::set<std::string> asked() {
    std::lock_guard<std::mutex> guard(lock_);
    return asked_;
  }

 private:
  std::mutex lock_;
  std::set<std::string> asked_;
};

// Replaces the space query and the removal hook for the length of one test and leaves the other
// sources at their defaults. The destructor's body puts the default sources back before the two
// members the replaced ones point to are destroyed.
class MachineDrives : public ::testing::Test {
 protected:
  MachineDrives() {
    DriveSources sources;
    sources.space = &space;
    sources.removal = &removal;
    setDriveSources(sources);
  }
  ~MachineDrives() override { setDriveSources(DriveSources{}); }

  WatchedSpace space;
  testsupport::RecordingRemoval removal;
};

// Compares the whole type name, so a type that merely begins with "nfs" does not count.
bool isNetworkFileSystem(const std::string& type) {
  for (const char* network : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "afs", "glusterfs", "fuse.sshfs"})
    if (type == network) return true;
  return false;
}

TEST_F(MachineDrives, ListsWithRootsThatExistAndNeverAsksANetworkMount) {
  DriveList list;
  ASSERT_NO_THROW(Liste_USB(&list, true, true, true));
  for (const DriveLine& line : list) {
    std::string root = platform::utf16ToUtf8(line.root);
    EXPECT_TRUE(std::filesystem::exists(root)) << root;
    EXPECT_EQ(line.text.substr(0, line.root.size()), line.root);
  }
  // Listing must not lock, eject or otherwise reach for a drive through the removal hook.
  EXPECT_TRUE(removal.calls.empty());
  for (const st::MountEntry& mount : st::readMountInfo()) {
    if (isNetworkFileSystem(mount.fsType)) {
      EXPECT_EQ(space.asked().count(mount.mountPoint), 0u) << mount.mountPoint;
    }
  }
}

TEST_F(MachineDrives, TwoThreadsListAtOnce) {
  testsupport::RecordingDialogs dialogs;
  DriveList first;
  DriveList second;
  TextList ports;
  // Each thread fills a list of its own; what they share is the drive sources and the machine. The
  // join has to come before the comparison, because the other thread writes the second list.
  std::thread other([&] {
    Liste_USB(&second, true, true, true);
    getCOMPortDetailedList(&ports);
  });
  Liste_USB(&first, true, true, true);
  other.join();
  // Equal sizes are asserted, not just expected, since the loop below indexes both lists by the
  // first one's size.
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].root, second[i].root);
  EXPECT_TRUE(dialogs.shown().empty());
}

}  // namespace

/*
 * Carries out the removal steps on the real system, each as a call of its own. Steps on the medium
 * open the node, issue one ioctl and close it again; removeDisk and ejectDevice write to a sysfs
 * switch found from the disk's name. The volume hold is the one piece of state: a map from node to
 * open descriptor, guarded by a mutex, in which a descriptor stays open for as long as its lock is
 * held.
 */
#include "platform/storage/RemovalHook.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace platform::storage {
namespace fs = std::filesystem;
namespace {

constexpr unsigned char kInquiryCommand = 0x12;
// Sent in a single byte of the command, so it cannot exceed 255.
constexpr unsigned kInquiryLength = 192;
constexpr unsigned kInquiryTimeoutMs = 2000;

// O_NONBLOCK: a drive without a medium still opens.
int openNode(const std::string& node) { return open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// 0, or the errno of the open or the request.
int ioctlError(const std::string& node, unsigned long request, long argument) {
  int fd = openNode(node);
  if (fd < 0) return errno;
  // errno is taken before close, which may change it.
  int error = ioctl(fd, request, argument) == 0 ? 0 : errno;
  close(fd);
  return error;
}

bool ioctlOnNode(const std::string& node, unsigned long request, long argument) {
  return ioctlError(node, request, argument) == 0;
}

bool writeSwitch(const fs::path& file) {
  std::ofstream out(file);
  out << "1";
  // The flush forces the write now, so that a refusal by the kernel shows in the stream's state.
  out.flush();
  return static_cast<bool>(out);
}

fs::path diskSysfsDir(const std::string& diskNode) {
  std::error_code error;
  // /dev/sdb becomes the real directory behind /sys/block/sdb; on failure the path is empty, and
  // both callers then return false.
  return fs::canonical(fs::path("/sys/block") / fs::path(diskNode).filename(), error);
}

class SystemRemovalHook : public RemovalHook {
 public:
  int allowMediumRemoval(const std::string& diskNode, bool cdDrive) override {
    return ioctlError(diskNode, cdDrive ? CDROM_LOCKDOOR : SCSI_IOCTL_DOORUNLOCK, 0);
  }

  bool lockVolume(const std::string& volumeNode) override {
    std::lock_guard<std::mutex> guard(lock_);
    // A node already held is refused; storing a second descriptor would lose the first.
    if (held_.count(volumeNode)) return false;
    int fd = openNode(volumeNode);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return false;
    }
    held_[volumeNode] = fd;
    return true;
  }

  bool unlockVolume(const std::string& volumeNode) override {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = held_.find(volumeNode);
    if (found == held_.end()) return false;
    // Closing the descriptor releases its flock.
    close(found->second);
    held_.erase(found);
    return true;
  }

  bool dismountVolume(const std::string& root) override {
    return root.rfind("/dev/", 0) == 0 || umount2(root.c_str(), 0) == 0;
  }

  bool ejectMedium(const std::string& diskNode) override { return ioctlOnNode(diskNode, CDROMEJECT, 0); }

  bool removeDisk(const std::string& diskNode) override {
    fs::path dir = diskSysfsDir(diskNode);
    return !dir.empty() && writeSwitch(dir / "device" / "delete");
  }

  bool ejectDevice(const std::string& diskNode) override {
    std::error_code error;
    // Climbs from the disk to the nearest directory with an idVendor file, which marks the USB
    // device, and uses the remove switch there.
    for (fs::path dir = diskSysfsDir(diskNode); dir.has_relative_path(); dir = dir.parent_path())
      if (fs::exists(dir / "idVendor", error)) return writeSwitch(dir / "remove");
    return false;
  }

  InquiryReply inquiry(const std::string& diskNode) override {
    InquiryReply reply;
    int fd = open(diskNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      reply.error = std::strerror(errno);
      return reply;
    }
    unsigned char command[6] = {kInquiryCommand, 0, 0, 0, kInquiryLength, 0};
    unsigned char data[kInquiryLength] = {};
    unsigned char sense[32] = {};
    sg_io_hdr_t request{};
    request.interface_id = 'S';
    request.dxfer_direction = SG_DXFER_FROM_DEV;
    request.cmd_len = sizeof command;
    request.cmdp = command;
    request.dxfer_len = sizeof data;
    request.dxferp = data;
    request.mx_sb_len = 24;
    request.sbp = sense;
    request.timeout = kInquiryTimeoutMs;
    if (ioctl(fd, SG_IO, &request) == 0) {
      reply.ok = true;
      // resid counts the requested bytes that were not transferred: with 156 of them, 192 - 156 =
      // 36 are kept.
      reply.data.assign(reinterpret_cast<const char*>(data), sizeof data - request.resid);
    } else {
      reply.error = std::strerror(errno);
    }
    close(fd);
    return reply;
  }

 private:
  std::mutex lock_;
  std::map<std::string, int> held_;
};

}  // namespace

RemovalHook& systemRemovalHook() {
  // One instance serves the whole process, so a hold taken through one call can be released
  // through another.
  static SystemRemovalHook hook;
  return hook;
}

}  // namespace platform::storage

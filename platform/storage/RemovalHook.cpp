#include "platform/storage/RemovalHook.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi_ioctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::storage {
namespace {

class IoctlRemovalHook : public RemovalHook {
 public:
  bool allowMediumRemoval(const std::string& diskNode, bool cdDrive) override {
    // O_NONBLOCK: a CD drive without a disc still opens.
    int fd = open(diskNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int result = cdDrive ? ioctl(fd, CDROM_LOCKDOOR, 0) : ioctl(fd, SCSI_IOCTL_DOORUNLOCK, 0);
    close(fd);
    return result == 0;
  }
};

}  // namespace

RemovalHook& systemRemovalHook() {
  static IoctlRemovalHook hook;
  return hook;
}

}  // namespace platform::storage

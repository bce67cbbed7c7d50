#pragma once
// What the program may do to a removable disk, behind a hook so that tests record the calls
// instead of unlocking the machine's own drives.
#include <string>

namespace platform::storage {

class RemovalHook {
 public:
  virtual ~RemovalHook() = default;
  // Lifts the medium-removal lock of the disk at diskNode ("/dev/sdb"); it neither unmounts nor
  // ejects. True when the drive accepted it.
  virtual bool allowMediumRemoval(const std::string& diskNode, bool cdDrive) = 0;
};

// SCSI_IOCTL_DOORUNLOCK, or CDROM_LOCKDOOR 0 for a CD drive.
RemovalHook& systemRemovalHook();

}  // namespace platform::storage

#pragma once
// What the program may do to a removable disk, behind a hook so that tests record the calls
// instead of acting on the machine's own drives. Nodes are /dev paths: a volume's ("/dev/sdb1")
// or its whole disk's ("/dev/sdb").
#include <string>

namespace platform::storage {

// A SCSI INQUIRY's data, or the system's text of why it failed.
struct InquiryReply {
  bool ok = false;
  std::string data;
  std::string error;
};

class RemovalHook {
 public:
  virtual ~RemovalHook() = default;
  // Lifts the medium-removal lock of the disk; it neither unmounts nor ejects. 0, or the errno of
  // the failure (EACCES for a user who may not open the disk's node).
  virtual int allowMediumRemoval(const std::string& diskNode, bool cdDrive) = 0;
  // An exclusive hold on the volume while it is taken away, until unlockVolume.
  virtual bool lockVolume(const std::string& volumeNode) = 0;
  virtual bool unlockVolume(const std::string& volumeNode) = 0;
  // Unmounts the file system mounted at root; a root that is a /dev node has nothing mounted.
  virtual bool dismountVolume(const std::string& root) = 0;
  virtual bool ejectMedium(const std::string& diskNode) = 0;
  // The kernel lets go of the disk itself.
  virtual bool removeDisk(const std::string& diskNode) = 0;
  // The USB device that carries the disk leaves its bus.
  virtual bool ejectDevice(const std::string& diskNode) = 0;
  // INQUIRY of 192 bytes with a 2 s timeout.
  virtual InquiryReply inquiry(const std::string& diskNode) = 0;
};

// ioctls on the /dev nodes (SCSI_IOCTL_DOORUNLOCK or CDROM_LOCKDOOR, CDROMEJECT, SG_IO), flock
// for the hold (udev leaves a locked disk alone), umount2, and the sysfs "delete" and "remove"
// switches.
RemovalHook& systemRemovalHook();

}  // namespace platform::storage

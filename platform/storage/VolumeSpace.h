#pragma once
// The space of a mounted file system. statvfs sits behind this interface because it cannot be
// faked otherwise, and because on a network mount it can hang: callers never ask for those.
#include <cstdint>
#include <optional>
#include <string>

namespace platform::storage {

struct Space {
  uint64_t freeToUserBytes = 0;  // what an unprivileged user may still write
  uint64_t totalBytes = 0;
};

class VolumeSpace {
 public:
  virtual ~VolumeSpace() = default;
  // Nothing when the mount point cannot be asked.
  virtual std::optional<Space> query(const std::string& mountPoint) = 0;
};

// statvfs.
VolumeSpace& systemVolumeSpace();

}  // namespace platform::storage

#pragma once
// Binds a COM name to the simulator's pseudo-terminal in the registry file's port map, and names
// the simulator's side channel for it beside the binding:
//   [HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM]
//   COM7 = "/dev/pts/5"
//   [HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM\LinePeer]
//   COM7 = "/tmp/ctrlsim-4711-COM7.sock"
// so that the program finds the simulated controller under that name and its port reaches the
// simulator's side channel. Both lines are taken out again when the object goes, unless someone
// has rebound the name meanwhile.
#include <string>
#include <vector>

namespace ctrlsim {

class ComBinding {
 public:
  // An empty socket path binds the name without a side channel.
  ComBinding(std::string registryPath, std::string comName, std::string socketPath = {});
  ~ComBinding();
  ComBinding(const ComBinding&) = delete;
  ComBinding& operator=(const ComBinding&) = delete;

  // Throws std::runtime_error when the file cannot be written.
  void bind(const std::string& devicePath);

 private:
  struct Entry {
    std::string section;
    std::string value;
  };
  std::vector<Entry> entries(const std::string& devicePath) const;

  std::string registryPath_;
  std::string comName_;
  std::string socketPath_;
  std::string boundPath_;
};

}  // namespace ctrlsim

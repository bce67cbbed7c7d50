#pragma once
// Binds a COM name to the simulator's pseudo-terminal in the registry file's port map:
//   [HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM]
//   COM7 = "/dev/pts/5"
// so that the program finds the simulated controller under that name. The binding is taken out
// again when the object goes, unless someone has rebound the name meanwhile.
#include <string>

namespace ctrlsim {

class ComBinding {
 public:
  ComBinding(std::string registryPath, std::string comName);
  ~ComBinding();
  ComBinding(const ComBinding&) = delete;
  ComBinding& operator=(const ComBinding&) = delete;

  // Throws std::runtime_error when the file cannot be written.
  void bind(const std::string& devicePath);

 private:
  std::string registryPath_;
  std::string comName_;
  std::string boundPath_;
};

}  // namespace ctrlsim

#pragma once
// Binds a COM name to the simulator's pseudo-terminal in the registry file's port map, and names
// the simulator's side channel for it beside the binding:
//   [HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM]
//   COM7 = "/dev/pts/5"
//   [HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM\LinePeer]
//   COM7 = "/tmp/ctrlsim-4711-COM7.sock"
// so that the program finds the simulated controller under that name and its port reaches the
// simulator's side channel. The side channel also tells whose the binding is: while something
// listens at its socket, its simulator runs. Both lines are taken out again when the object goes,
// unless someone has rebound the name meanwhile, and with them a section they leave empty. Every
// change is one locked read-modify-write of the file (platform/RegistryEdit.h), so simulators
// started and stopped together keep each other's lines.
#include <string>

namespace ctrlsim {

class ComBinding {
 public:
  // An empty socket path binds the name without a side channel.
  ComBinding(std::string registryPath, std::string comName, std::string socketPath = {});
  ~ComBinding();
  ComBinding(const ComBinding&) = delete;
  ComBinding& operator=(const ComBinding&) = delete;

  // Binds the name, or moves this binding to a new device path. A binding of another simulator
  // that still answers on its socket, and a binding without a side channel (a real port's line),
  // are refused with std::runtime_error, as is a file that cannot be written. A binding whose
  // simulator is gone is taken over, and its socket file removed: the result then says so, for the
  // user; otherwise it is empty.
  std::string bind(const std::string& devicePath);
  // Takes the name's lines away again, if they are still this binding's.
  void unbind();

 private:
  std::string registryPath_;
  std::string comName_;
  std::string socketPath_;
  std::string boundPath_;
};

}  // namespace ctrlsim

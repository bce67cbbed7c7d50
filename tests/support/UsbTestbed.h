#pragma once
// A umockdev testbed that stands in for /sys and /dev while it lives (the program runs under
// umockdev-wrapper), with what umockdev does not lay out by itself: the /sys/dev/block links by
// device number and the /dev/disk/by-label links.
#include <umockdev.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace usbtest {

class UsbTestbed {
 public:
  UsbTestbed() : testbed_(umockdev_testbed_new()) {}
  ~UsbTestbed() { g_object_unref(testbed_); }
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // Device records in umockdev's text form, parents first.
  void add(const std::string& records) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, records.c_str(), &error)) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error(message);
    }
    linkBlockNumbers();
  }

  // A device and its children leave, as when the cable is pulled ("/sys/devices/..."). umockdev
  // leaves their bus, class and block links behind, which would fail adding the device again.
  void remove(const std::string& sysPath) {
    umockdev_testbed_remove_device(testbed_, sysPath.c_str());
    removeDanglingLinks();
  }

  // The devices added from these records leave with their device nodes, so that they can come
  // back: the first record is their top device, its "N:" lines and those of its children name
  // the nodes.
  void removeRecords(const std::string& records) {
    std::istringstream lines(records);
    std::string top;
    std::vector<std::string> nodes;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("P: ", 0) == 0 && top.empty()) top = "/sys" + line.substr(3);
      if (line.rfind("N: ", 0) == 0) nodes.push_back(line.substr(3));
    }
    remove(top);
    std::error_code error;
    for (const std::string& node : nodes) std::filesystem::remove(root() / "dev" / node, error);
  }

  // /dev/disk/by-label/<linkName> -> ../../<kernelName>; linkName is escaped as udev does.
  void addLabel(const std::string& linkName, const std::string& kernelName) {
    std::filesystem::path dir = root() / "dev" / "disk" / "by-label";
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink("../../" + kernelName, dir / linkName);
  }

  // The terminal side of a tty's pty node.
  int deviceFd(const std::string& devNode) { return umockdev_testbed_get_dev_fd(testbed_, devNode.c_str()); }

  UMockdevTestbed* get() { return testbed_; }

  std::filesystem::path root() const {
    gchar* dir = umockdev_testbed_get_root_dir(testbed_);
    std::filesystem::path path = dir;
    g_free(dir);
    return path;
  }

 private:
  void removeDanglingLinks() {
    std::error_code error;
    for (const char* links : {"bus", "class", "block"}) {
      for (auto entry = std::filesystem::recursive_directory_iterator(root() / "sys" / links, error);
           entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->is_symlink(error) && !std::filesystem::exists(entry->path(), error)) std::filesystem::remove(entry->path(), error);
      }
    }
  }

  void linkBlockNumbers() {
    std::filesystem::path sys = root() / "sys";
    std::filesystem::path numbers = sys / "dev" / "block";
    std::filesystem::create_directories(numbers);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sys / "class" / "block", error)) {
      std::string number;
      std::getline(std::ifstream(entry.path() / "dev"), number);
      std::filesystem::path link = numbers / number;
      if (!number.empty() && !std::filesystem::is_symlink(link))
        std::filesystem::create_symlink(std::filesystem::read_symlink(entry.path()), link);
    }
  }

  UMockdevTestbed* testbed_;
};

}  // namespace usbtest

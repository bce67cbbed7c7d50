#include "tools/ctrlsim/usb/ControllerOnUsb.h"

#include <scsi/scsi_ioctl.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "platform/serial/PortMap.h"

namespace ctrlsim {
namespace {

// The drive node of usbtest::kControllerDrive.
constexpr const char* kDriveNode = "/dev/sdb";

}  // namespace

bool underUmockdev() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::string(preload).find("libumockdev-preload") != std::string::npos;
}

ControllerOnUsb::ControllerOnUsb(std::string registryPath, std::string socketPath)
    : registryPath_(std::move(registryPath)), socketPath_(std::move(socketPath)), driveHandler_(umockdev_ioctl_base_new()) {
  g_signal_connect(driveHandler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_.get(), kDriveNode, driveHandler_, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    g_object_unref(driveHandler_);
    throw std::runtime_error("cannot serve the drive's requests: " + message);
  }
}

ControllerOnUsb::~ControllerOnUsb() {
  binding_.reset();
  umockdev_testbed_detach_ioctl(testbed_.get(), kDriveNode, nullptr);
  g_object_unref(driveHandler_);
}

// Lifting the medium-removal lock is what lets the controller take its port back; every other
// request to the drive is refused, as a drive without such a function refuses it.
gboolean ControllerOnUsb::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  if (umockdev_ioctl_client_get_request(client) != SCSI_IOCTL_DOORUNLOCK) return FALSE;
  static_cast<ControllerOnUsb*>(self)->presence_.driveReleased();
  umockdev_ioctl_client_complete(client, 0, 0);
  return TRUE;
}

void ControllerOnUsb::configure(SimulatorOptions& options) {
  usbtest::TestbedUsbPresence::Port port = presence_.port();
  options.ptyMaster = port.master;
  options.ptyNode = port.node;
  options.usb = this;
  options.linePeerSocket = socketPath_;
}

// A drive without its report still lets the host release it and get the port back.
void ControllerOnUsb::leave(const std::string& report, bool readable) {
  try {
    presence_.leave(report, readable);
  } catch (const std::runtime_error& error) {
    std::cerr << "ctrlsim: " << error.what() << std::endl;
  }
  std::lock_guard<std::mutex> guard(lock_);
  away_ = true;
  left_.notify_all();
}

void ControllerOnUsb::leaveWithoutDrive() {
  presence_.leaveWithoutDrive();
  std::lock_guard<std::mutex> guard(lock_);
  away_ = true;
  left_.notify_all();
}

bool ControllerOnUsb::waitUntilAway(std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> guard(lock_);
  return left_.wait_for(guard, most, [this] { return away_; });
}

std::string ControllerOnUsb::bind(const std::string& node) {
  comName_ = platform::serial::automaticComName(std::filesystem::path(node).filename());
  binding_.reset();
  binding_ = std::make_unique<ComBinding>(registryPath_, comName_, socketPath_);
  return binding_->bind(node);
}

}  // namespace ctrlsim

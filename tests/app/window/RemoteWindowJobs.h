#pragma once
// A window whose remote pages reach the simulated controller's register window, over Modbus TCP
// on a loopback port or Modbus RTU on a pseudo-terminal bound to a COM name.
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "WindowTestSupport.h"
#include "ctrlJet/remote/CurrentRemoteJet.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "platform/ExePath.h"

namespace remotewindow {

enum class Link { Tcp, Rtu };

class WindowRemoteJobs : public windowtest::JobWindow, public ::testing::TestWithParam<Link> {
 protected:
  WindowRemoteJobs() : JobWindow("COM62") {
    ctrlsim::Profile profile = ctrlsim::loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/tessa5e.ini");
    profile.resultDelayMs = 0;
    ctrlsim::SimulatorOptions options;
    options.pty = GetParam() == Link::Rtu;
    options.tcpPort = GetParam() == Link::Tcp ? 0 : -1;
    startSimulator(profile, ctrlsim::Faults{}, options);
    std::error_code absent;
    jobLogStart = std::filesystem::file_size(jobLogPath(), absent);
    if (absent) jobLogStart = 0;
    openWindow();
  }
  ~WindowRemoteJobs() override {
    window.reset();
    Varnu::CTRLJET::CurrentRemoteJet::release(5000);
  }

  // The protected product, its newer project file and the page of the link, set to reach the
  // simulator.
  void openWindow() {
    window = windowtest::openWindow(tree);
    auto* products = window->get<QComboBox>("cmbProductType");
    products->setCurrentIndex(products->findText(QStringLiteral("TESSA-5E")));
    window->cmbProductTypeChange();
    const bool tcp = GetParam() == Link::Tcp;
    window->get<QTabWidget>("pgControlConnection")->setCurrentIndex(tcp ? 3 : 2);
    window->pgControlConnectionChange();
    window->get<QLineEdit>("edtBinaryFile_RemDwl")->setText(QString::fromStdString(program().string()));
    for (const char* side : {"", "Post"}) {
      const QString fields[] = {"127", "0", "0", "1"};
      for (int field = 0; field < 4; ++field)
        edit("edtIPField" + std::to_string(field + 1) + side + "_RemDwlTCP", fields[field]);
      edit(std::string("edtPortNum") + side + "_RemDwlTCP", tcp ? QString::number((*sim)->tcpPort()) : "502");
    }
    for (const char* baud : {"cbPreBaud_RemDwl", "cbPostBaud_RemDwl"})
      window->get<QComboBox>(baud)->setCurrentIndex(window->get<QComboBox>(baud)->findText("19200"));
    window->get<QComboBox>("cmbCOM_RemDwl")->setEditText("COM62");
  }
  void edit(const std::string& name, const QString& text) { window->get<QLineEdit>(name)->setText(text); }
  std::filesystem::path program() const { return tree.path("Products/Tessa5E/V2.4.0/tessa5e_app.tvxb"); }

  bool idle() const { return inputsRestored() && Varnu::CTRLJET::remoteStatus().snapshot().remoteJobState == 0; }
  bVect stored(bVect ctrlsim::Storage::*image) {
    return (*sim)->inspect([image](ctrlsim::Controller& c) { return c.storage().*image; });
  }
  // What this test added to the job log the window and the job write beside the executable
  // (the other tests of this program may add to it meanwhile).
  static std::string jobLogPath() { return platform::programPath() + "_RemoteDownload.log"; }
  std::string jobLog() const {
    std::ifstream in(jobLogPath());
    in.seekg(static_cast<std::streamoff>(jobLogStart));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::uintmax_t jobLogStart = 0;
};

inline std::string linkName(const ::testing::TestParamInfo<Link>& info) {
  return info.param == Link::Tcp ? "Tcp" : "Rtu";
}

}  // namespace remotewindow

#pragma once
// What the window tests share: one QApplication for the test program (on the offscreen platform
// when nothing else is set), a temporary install tree with the shipped catalogue and data
// beside bin/, a window built in it, and the surroundings of a window whose jobs reach the
// simulated controller.
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/TfrmKestra.h"
#include "app/window/QtText.h"
#include "ctrlJet/support/JobSupport.h"
#include "platform/Utf8.h"
#include "support/RecordingDialogs.h"
#include "support/GivenControllerPort.h"
#include "support/ScopedRegistry.h"
#include "support/SkippedSleeps.h"
#include "support/TempFolder.h"
#include "support/TempProgramLog.h"
#include "tools/ctrlsim/sim/ComBinding.h"
#include "tools/ctrlsim/sim/Simulator.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace windowtest {

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "test_app_window";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = [] {
    auto* created = new QApplication(argc, argv);
    // A test's window that closes must not ask the application to quit: that request stays
    // pending and makes every later modal loop (a box, the result dialog) return at once.
    QApplication::setQuitOnLastWindowClosed(false);
    return created;
  }();
  return *app;
}

// A fixture's first base, so that the application exists before the fixture's widgets.
struct WithApplication {
  WithApplication() { application(); }
};

inline const std::string stage = KESTRA_BINARY_DIR "/stage";

inline Varnu::Str str(const std::string& utf8) { return platform::utf8ToUtf16(utf8); }

inline bVect fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return bVect(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// bin/ plus copies of the stage tree's Config, Products, Images and Kernels folders; a test may replace
// any of them before it builds its window.
class InstallTree {
 public:
  InstallTree() {
    namespace fs = std::filesystem;
    fs::create_directories(folder_ / "bin");
    for (const char* data : {"Config", "Products", "Images", "Kernels"})
      fs::copy(fs::path(stage) / data, folder_ / data, fs::copy_options::recursive);
    // Runs of the staged program leave their settings there.
    fs::remove(folder_ / "Config" / "Kestra.ini");
  }
  std::filesystem::path path(const std::string& relative) const { return folder_ / relative; }
  Varnu::Str exeDir() const { return str((folder_ / "bin").string() + "/"); }

 private:
  testsupport::TempFolder folder_;
};

inline std::unique_ptr<kestra::window::TfrmKestra> openWindow(const InstallTree& tree) {
  application();
  return std::make_unique<kestra::window::TfrmKestra>(tree.exeDir());
}

// A fixture's base for windows that run jobs: a registry file of the test's own whose COM name
// leads to the simulator's pty, the program log in a temporary folder, the install tree, the
// recording dialogs and the window. The clock comes first so that it outlives every thread the
// test starts; the jobs' pauses from realBelowMs on pass at once.
class JobWindow : public WithApplication {
 protected:
  static constexpr int jobTimeoutMs = 300000;
  // A local job pauses up to 200 ms for what it wrote to leave the port before its next write
  // purges the unsent rest; those pauses keep their time, the waits for a restart pass at once.
  static constexpr uint32_t localRealBelowMs = 250;

  explicit JobWindow(const std::string& comName, uint32_t realBelowMs = 0)
      : clock(realBelowMs), port(QString::fromStdString(comName)), binding(registry.path().string(), comName) {}

  // The window with a product chosen as a user chooses it and the simulator's port as the local one.
  kestra::window::TfrmKestra& openLocalWindow(const QString& product) {
    window = openWindow(tree);
    auto* products = window->get<QComboBox>("cmbProductType");
    products->setCurrentIndex(products->findText(product));
    window->cmbProductTypeChange();
    auto* ports = window->get<QComboBox>("cmbSelectComPort");
    ports->setCurrentIndex(ports->findText(port));
    return *window;
  }

  void startSimulator(ctrlsim::Profile profile, ctrlsim::Faults faults, const ctrlsim::SimulatorOptions& options) {
    sim = std::make_unique<ctrlsim::RunningSimulator>(std::move(profile), std::move(faults), options);
    if (options.pty) binding.bind((*sim)->ptyPath());
  }

  // The controller of a profile in tools/ctrlsim/profiles on a pty, its fault switches armed and
  // the profile changed as the test needs.
  void startOnPty(const std::string& profile, const std::vector<std::string>& faultSpecs = {},
                  const std::function<void(ctrlsim::Profile&)>& change = {}) {
    ctrlsim::Faults faults;
    for (const std::string& spec : faultSpecs) faults.add(ctrlsim::Faults::parse(spec));
    ctrlsim::SimulatorOptions options;
    options.pty = true;
    ctrlsim::Profile loaded = ctrlsim::loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/" + profile);
    if (change) change(loaded);
    startSimulator(std::move(loaded), std::move(faults), options);
  }

  bool waitForEnd() {
    return QTest::qWaitFor([this] { return !window->followingJob(); }, jobTimeoutMs);
  }

  // The input groups and the download button are on again.
  bool inputsRestored() const {
    return window->get<QWidget>("grpSelectProduct")->isEnabled() && window->get<QWidget>("bitBtnDownload")->isEnabled();
  }

  // Whether an entry of the program log holds the text.
  bool logged(const std::string& text) const { return ctrljettest::logged(programLog, text); }

  testsupport::SkippedSleeps clock;
  testsupport::GivenControllerPort givenPort;
  testsupport::ScopedRegistry registry{""};
  testsupport::TempProgramLog programLog;
  QString port;
  ctrlsim::ComBinding binding;
  std::unique_ptr<ctrlsim::RunningSimulator> sim;
  InstallTree tree;
  testsupport::RecordingDialogs dialogs;
  std::unique_ptr<kestra::window::TfrmKestra> window;
};

}  // namespace windowtest

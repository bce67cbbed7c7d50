// A second, independent window: pymodbus plays it in a Python process of its own, over TCP.
#include <gtest/gtest.h>

#include "ctrlJet/support/RemoteJob.h"
#include "support/PymodbusServer.h"

namespace remotetest {
namespace {

TEST(PymodbusWindow, AProgramTransferArrivesByteIdentical) {
  // Declared before the server so that it is destroyed after it: the server process writes the
  // image into this folder.
  testsupport::TempFolder folder;
  const std::string imagePath = (folder / "image.bin").string();
  testsupport::PymodbusServer server(KESTRA_SOURCE_DIR "/tests/ctrlJet/remote_window_server.py", {imagePath});
  ASSERT_NE(server.port(), 0) << "pymodbus did not start";
  JobLogs logs;
  JobSettings settings;
  settings.tcpPort = server.port();
  settings.params[Str(u"numRegister")] = Str(u"50");
  bVect image(1001);
  // The pattern repeats every 251 bytes, so blocks 256 bytes apart differ by 5 and a swapped or
  // repeated block would show. The odd length of 1001 leaves the last 16-bit register half filled.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i % 251);
  const auto job = runJob(settings, logs, [&](TestJob& job) {
    job.connectIP();
    job.result = job.StartDownload(Str(u"PROGRAM"), image);
    job.disconnect();
  });
  EXPECT_TRUE(job->result) << job->raised;
  const std::string arrived = testsupport::TempFolder::read(imagePath);
  EXPECT_EQ(std::string(image.begin(), image.end()), arrived);
}

}  // namespace
}  // namespace remotetest

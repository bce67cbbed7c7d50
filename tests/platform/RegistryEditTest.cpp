// Changes to the registry file from several writers at once: each is a locked read-modify-write,
// so no writer's line is lost, and what one change made and another undid leaves no trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegistryEdit.h"
#include "support/TempFolder.h"

namespace {

using platform::editRegistryFile;
using testsupport::TempFolder;

// Every writer opens the file for itself, as processes do: the lock is the file's, not a
// thread's.
TEST(RegistryEdit, WritersAtOnceKeepEachOthersLines) {
  TempFolder folder;
  const std::string path = (folder / "registry").string();
  constexpr int kWriters = 4;
  constexpr int kLinesEach = 25;
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer)
    writers.emplace_back([&, writer] {
      for (int line = 0; line < kLinesEach; ++line)
        editRegistryFile(path, [&](std::string& text) { text += std::to_string(writer) + "." + std::to_string(line) + "\n"; });
    });
  for (std::thread& writer : writers) writer.join();
  const std::string text = TempFolder::read(path);
  for (int writer = 0; writer < kWriters; ++writer)
    for (int line = 0; line < kLinesEach; ++line)
      EXPECT_NE(text.find(std::to_string(writer) + "." + std::to_string(line) + "\n"), std::string::npos)
          << writer << "." << line;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kWriters * kLinesEach);
  EXPECT_EQ(folder.names(), std::set<std::string>{"registry"}) << "no temporary file is left";
}

TEST(RegistryEdit, AFileOneChangeCreatedAndAnotherEmptiedIsGoneAgain) {
  TempFolder folder;
  const std::string path = (folder / "config" / "kestra" / "registry").string();
  editRegistryFile(path, [](std::string& text) {
    EXPECT_EQ(text, "") << "a missing file reads as empty";
    text = "[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\n";
  });
  EXPECT_EQ(TempFolder::read(path), "[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\n") << "its folder was made";
  editRegistryFile(path, [](std::string& text) { text.clear(); });
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RegistryEdit, AFailedChangeLeavesTheFileAsItWasAndSaysWhy) {
  TempFolder folder;
  const std::filesystem::path path = folder / "registry";
  TempFolder::write(path, "Language = \"Ita\"\n");
  EXPECT_THROW(editRegistryFile(path.string(),
                                [](std::string& text) {
                                  text += "more\n";
                                  throw std::runtime_error("the edit fails");
                                }),
               std::runtime_error);
  EXPECT_EQ(TempFolder::read(path), "Language = \"Ita\"\n");
  // A file in a folder that is no folder cannot be written.
  TempFolder::write(folder / "plain", "");
  try {
    editRegistryFile((folder / "plain" / "registry").string(), [](std::string& text) { text = "x\n"; });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("plain/registry"), std::string::npos) << error.what();
  }
}

}  // namespace

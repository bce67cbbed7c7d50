// The executable found without /proc, as the shell found it from the name it was started by: a
// path, or a search of PATH; never a file the working folder merely holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/ExePath.h"
#include "support/TempFolder.h"

namespace {

using testsupport::TempFolder;

// An install with its launcher in bin/ and in other/, a link to it, a kestra nobody may execute
// in plain/, a folder named kestra in dir/, and a kestra in the working folder itself.
class InvokedPath : public ::testing::Test {
 protected:
  InvokedPath() {
    for (const char* folder : {"bin", "other", "plain", "dir/kestra", "link"}) std::filesystem::create_directories(tree / folder);
    for (const char* file : {"bin/kestra", "other/kestra", "kestra"}) executable(file);
    TempFolder::write(tree / "plain/kestra", "");
    std::filesystem::create_symlink("../bin/kestra", tree / "link/kestra");
    std::filesystem::current_path(tree.path());
  }
  ~InvokedPath() override { std::filesystem::current_path(workingFolder); }

  void executable(const std::string& name) {
    TempFolder::write(tree / name, "#!/bin/sh\n");
    std::filesystem::permissions(tree / name, std::filesystem::perms(0755));
  }
  std::string at(const std::string& name) const { return (std::filesystem::canonical(tree.path()) / name).string(); }

  TempFolder tree;
  const std::filesystem::path workingFolder = std::filesystem::current_path();
};

TEST_F(InvokedPath, FoundAsTheShellFoundIt) {
  struct Case {
    std::string argv0;
    std::optional<std::string> path;  // PATH; none when unset
    std::string found;                // below the tree; "" for nothing found
  };
  const std::string none = (tree / "none").string();
  const Case cases[] = {
      {at("bin/kestra"), std::nullopt, "bin/kestra"},
      {"bin/kestra", std::nullopt, "bin/kestra"},
      {"./bin/../other/kestra", std::nullopt, "other/kestra"},
      {"link/kestra", std::nullopt, "bin/kestra"},
      {"bin/missing", std::nullopt, ""},
      {"plain/kestra", std::nullopt, ""},
      {"dir/kestra", std::nullopt, ""},
      {"kestra", none + ":" + at("bin"), "bin/kestra"},
      {"kestra", at("plain") + ":" + at("dir") + ":" + at("other"), "other/kestra"},
      {"kestra", at("link"), "bin/kestra"},
      // The working folder holds a kestra, but no folder of PATH names it.
      {"kestra", none, ""},
      {"kestra", std::nullopt, ""},
      {"kestra", "", "kestra"},
      {"kestra", none + ":", "kestra"},
      {"kestra", "::" + at("bin"), "kestra"},
      {"", at("bin"), ""},
  };
  for (const Case& c : cases) {
    const std::string found = platform::invokedPath(c.argv0.c_str(), c.path ? c.path->c_str() : nullptr);
    EXPECT_EQ(found, c.found.empty() ? "" : at(c.found)) << c.argv0 << " on " << c.path.value_or("no PATH");
  }
  EXPECT_EQ(platform::invokedPath(nullptr, at("bin").c_str()), "");
}

}  // namespace

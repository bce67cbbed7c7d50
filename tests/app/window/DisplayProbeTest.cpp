// Whether Qt has a platform plugin that loads, asked before Qt is: a platform it has no plugin for
// (not installed, or a file that is no plugin) is never handed to Qt to try.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/window/DisplayProbe.h"
#include "support/TempFolder.h"

using kestra::window::qtPlatformLoads;

namespace {

TEST(DisplayProbe, OnlyAPlatformWithAPluginThatLoadsIsUsable) {
  testsupport::TempFolder plugins;
  testsupport::TempFolder::write(plugins / "libqbroken.so", "no plugin here");
  ::setenv("QT_QPA_PLATFORM_PLUGIN_PATH", plugins.path().c_str(), 1);
  struct Case {
    const char* key;
    bool loads;
  };
  for (const Case& c : {Case{"offscreen", true}, Case{"OFFSCREEN", true}, Case{"minimal", true},
                        Case{"broken", false}, Case{"no-such-platform", false}})
    EXPECT_EQ(qtPlatformLoads(c.key), c.loads) << c.key;
  ::unsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
}

}  // namespace

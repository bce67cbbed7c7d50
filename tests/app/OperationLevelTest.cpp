// The operation level from the registry file, read anew at every query, and what each level
// shows.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/OperationLevel.h"
#include "catalogue/ProductChoice.h"
#include "support/ScopedRegistry.h"

namespace {

// The value goes in raw, so the caller writes its registry type too: dword:00000002 makes a
// number, a quoted "2" a string.
std::string levelValue(const std::string& value) { return "[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\noperation = " + value + "\n"; }

TEST(OperationLevel, RegistryValues) {
  struct Case {
    std::string registry;
    bool level1, level2;
  };
  // Level 2 includes level 1, and a number above 2 counts as level 2: 7 gives both. The stored
  // type matters, since the string "2" gives no level, and so does the sign bit: 80000002 gives
  // none although its low digits are 2. The value's name matches in either case.
  const Case cases[] = {
      {"", false, false},
      {"[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\n", false, false},
      {levelValue("dword:00000000"), false, false},
      {levelValue("dword:00000001"), true, false},
      {levelValue("dword:00000002"), true, true},
      {levelValue("dword:00000007"), true, true},
      {levelValue("\"2\""), false, false},
      {levelValue("dword:80000002"), false, false},
      {"[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\nOPERATION = dword:00000002\n", true, true},
  };
  for (const Case& c : cases) {
    testsupport::ScopedRegistry registry(c.registry);
    EXPECT_EQ(hasOperationLevel1(), c.level1) << c.registry;
    EXPECT_EQ(hasOperationLevel2(), c.level2) << c.registry;
  }
}

TEST(OperationLevel, ChangeTakesEffectAtTheNextQuery) {
  testsupport::ScopedRegistry registry(levelValue("dword:00000000"));
  EXPECT_FALSE(hasOperationLevel2());
  // The file is rewritten under a registry that is already in use, so a level remembered from the
  // first query would fail the check below.
  testsupport::TempFolder::write(registry.path(), levelValue("dword:00000002"));
  EXPECT_TRUE(hasOperationLevel2());
}

TEST(OperationLevel, WhatEachLevelShows) {
  const ProductList products = apptest::productList({{"ONE", 1}, {"TWO", 2}, {"THREE", 3}});
  struct Case {
    int level;
    bool programMode, retryTwo, retryThree, uploadTarget, skip;
  };
  // The level is passed in as an argument, so no registry file is set up here.
  for (const Case& c : {Case{0, false, false, false, false, false}, Case{1, true, true, true, false, false},
                        Case{2, true, true, true, true, true}}) {
    EXPECT_EQ(productControls(products.products[0], Action::download, c.level).programModeVisible, c.programMode);
    EXPECT_EQ(productControls(products.products[1], Action::download, c.level).retryCountVisible, c.retryTwo);
    EXPECT_EQ(productControls(products.products[2], Action::download, c.level).retryCountVisible, c.retryThree);
    EXPECT_EQ(productControls(products.products[1], Action::upload, c.level).uploadTargetVisible, c.uploadTarget);
    EXPECT_EQ(skipHwCompVisible(c.level), c.skip);
  }
}

TEST(OperationLevel, UploadTargetAndCompatibilityParameter) {
  struct Case {
    UploadTargetChoice choice;
    int mode, level, target;
  };
  // A target other than 0 needs mode 2, level 2 and the first flag together; then the second flag
  // gives 1 and the third gives 2. The same choice that yields 1 falls to 0 at level 1 or in mode
  // 3.
  const Case cases[] = {
      {{true, true, false}, 2, 2, 1}, {{true, false, true}, 2, 2, 2}, {{true, false, false}, 2, 2, 0},
      {{false, true, false}, 2, 2, 0}, {{true, true, false}, 2, 1, 0}, {{true, true, false}, 3, 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(uploadTarget(c.choice, c.mode, c.level), c.target);
  // One flag that is set is enough to turn the answer from "1" to "0".
  EXPECT_EQ(checkHwCompatibility(false, false), Varnu::Str(u"1"));
  EXPECT_EQ(checkHwCompatibility(true, false), Varnu::Str(u"0"));
  EXPECT_EQ(checkHwCompatibility(false, true), Varnu::Str(u"0"));
}

}  // namespace

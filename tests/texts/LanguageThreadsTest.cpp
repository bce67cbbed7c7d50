// Jobs and the window translate at the same time: the lookups must not disturb each other.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LanguageFixture.h"
#include "LiteFixture.h"

namespace Varnu {
namespace {

TEST(LanguageThreads, LookupsFromSeveralThreadsAtOnceEachGetTheirOwnRow) {
  testsupport::TempFolder folder;
  // Appended rather than concatenated: g++ 12 at -O2 warns falsely on the temporary's copy.
  std::string sql(testsupport::kTranslationTable);
  sql += "BEGIN;\n";
  std::vector<std::pair<Str, Str>> expected;
  for (int i = 0; i < 200; ++i) {
    std::string key = "STR_T" + std::to_string(i);
    // Every third row leaves French blank, so the English fallback reads another column.
    std::string french = i % 3 ? "'fr" + std::to_string(i) + "'" : "''";
    sql += "INSERT INTO Translation (IdString, Eng, Fre) VALUES ('" + key + "', 'en" + std::to_string(i) + "', " +
           french + ");\n";
    expected.emplace_back(Str(key.c_str()), Str(((i % 3 ? "fr" : "en") + std::to_string(i)).c_str()));
  }
  testsupport::sqliteCli(folder / "Language.db", sql + "COMMIT;\n");
  createLanguageDB(1, testsupport::framePath(folder / "Language.db"), Str("Fre"));

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int pass = 0; pass < 20; ++pass)
        for (std::size_t i = 0; i < expected.size(); ++i) {
          const auto& [key, text] = expected[(i * 7 + static_cast<std::size_t>(t) * 31) % expected.size()];
          if (translateKey(key) != text) ++wrong;
        }
    });
  }
  for (std::thread& thread : threads) thread.join();
  destroyLanguageDB();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace Varnu

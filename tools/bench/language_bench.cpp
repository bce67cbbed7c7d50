// Time of the whole start-up translation against the shipped database: create the language
// database (open Language.db, load the key column and the language's columns), translate the
// message-text table, close it again. The language defaults to Italian, whose empty cells make
// every lookup fall back to the English column:
//   build/bench/language_bench [LANGUAGE [DATABASE]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "framework/MessageTexts.h"
#include "platform/Utf8.h"
#include "texts/ELiteException.h"
#include "texts/LanguageDB.h"
#include "texts/StartupTranslation.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 200;

double startupMilliseconds(const Varnu::Str& database, const Varnu::Str& language) {
  const Clock::time_point start = Clock::now();
  Varnu::createLanguageDB(1, database, language);
  Varnu::loadLanguageStrings();
  Varnu::destroyLanguageDB();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t keyedRows() {
  auto rows = Varnu::messageRows();
  return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.key; }));
}

}  // namespace

int main(int argc, char** argv) {
  const Varnu::Str language(platform::utf8ToUtf16(argc > 1 ? argv[1] : "Ita"));
  const Varnu::Str database(platform::utf8ToUtf16(argc > 2 ? argv[2] : KESTRA_LANGUAGE_DB));
  std::vector<double> times;
  try {
    startupMilliseconds(database, language);
    for (int run = 0; run < kRuns; ++run) times.push_back(startupMilliseconds(database, language));
  } catch (const Varnu::ELiteException& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("start-up translation (%s, %zu keyed texts) against %s\n", language.toUtf8().c_str(), keyedRows(),
              database.toUtf8().c_str());
  std::printf("  median %.3f ms   fastest %.3f ms   slowest %.3f ms   (%d runs)\n", times[times.size() / 2],
              times.front(), times.back(), kRuns);
}

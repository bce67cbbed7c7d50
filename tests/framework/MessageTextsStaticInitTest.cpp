// This unit is linked ahead of the framework library, so its globals are built before the
// table's own unit is initialised and destroyed after it is finalised.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "framework/MessageTexts.h"

namespace {

const Varnu::Str finishedAtStartup = STR_MSG_FINISHED;
const Varnu::Str orderAtStartup = Varnu::messageOrderRow();
const Varnu::Str commandCaptionAtStartup = *Varnu::messageRows()[365].text;

// gtest has reported by the time this runs, so a failure can only show in the exit status. The
// text is long enough to live on the heap, where a destroyed row would show as freed memory.
struct ReaderAtExit {
  ~ReaderAtExit() {
    if (STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN !=
        u"Check the communication cable and press download button again") {
      std::fputs("A message text was gone when the program's globals were destroyed\n", stderr);
      std::_Exit(EXIT_FAILURE);
    }
  }
} readerAtExit;

}  // namespace

TEST(MessageTextsStaticInit, AnotherUnitsInitialiserReadsTheEnglishDefaults) {
  EXPECT_EQ(finishedAtStartup, u"Finished");
  EXPECT_EQ(orderAtStartup, u"Order: ");
  EXPECT_EQ(commandCaptionAtStartup, u"(RESERVED)");
}

// The job's handle: one local job at a time, and a job that frees itself on its own thread.
#include "ctrlJet/support/OnController.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::LocalJob;
using Varnu::CTRLJET::dwlStatus;
using Varnu::CTRLJET::localJobExists;

TEST_F(OnController, ASecondJobIsRefusedWithoutTouchingTheStatusBlock) {
  start(ctrlsim::Profile{});
  std::unique_ptr<LocalJob> first = LocalJob::start(makeJob({}, 4, ComName));
  ASSERT_NE(first, nullptr);
  dwlStatus().update([](Varnu::CTRLJET::DwlStatus& s) { s.dwlQuestionText = u"mark"; });
  EXPECT_EQ(LocalJob::start(makeJob({}, 4, ComName)), nullptr);
  EXPECT_EQ(dwlStatus().snapshot().dwlQuestionText, Str(u"mark"));
  ASSERT_TRUE(first->join(60000));
  EXPECT_FALSE(localJobExists());
  EXPECT_EQ(dwlStatus().snapshot().dwlJobState, 2) << "until the window resets it";
  dwlStatus().resetState();
  EXPECT_EQ(dwlStatus().snapshot().dwlJobState, 0);
  std::unique_ptr<LocalJob> next = LocalJob::start(makeJob({}, 4, ComName));
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->join(60000));
}

}  // namespace
}  // namespace ctrljettest

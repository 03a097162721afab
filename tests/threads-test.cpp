// Many threads calling at once, each answer checked.
#include <gtest/gtest.h>

#include "concurrent-calls.h"
#include "fixtures.h"
#include "run-size.h"

namespace vi::test {
namespace {

using ThreadsTest = ServiceTest;

TEST_F(ThreadsTest, EveryAnswerIsRightWithManyThreadsAtOnce) {
  constexpr int kThreads = 16;
  // As many calls per thread as the load test makes, up to these.
  const int calls = run_size("VI_LOAD_CALLS", 120);
  set_max_ports(kThreads);
  ConcurrentOutcome outcome = run_concurrent_calls(kThreads, calls);
  EXPECT_EQ(outcome.answered, kThreads * calls);
  EXPECT_EQ(outcome.wrong, 0) << "first: " << outcome.first_wrong;
}

}  // namespace
}  // namespace vi::test

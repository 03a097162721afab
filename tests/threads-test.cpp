// Many threads calling at once, each answer checked.
#include <gtest/gtest.h>

#include "concurrent-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

using ThreadsTest = ServiceTest;

TEST_F(ThreadsTest, EveryAnswerIsRightWithManyThreadsAtOnce) {
  constexpr int kThreads = 16;
  constexpr int kCalls = 120;
  set_max_ports(kThreads);
  ConcurrentOutcome outcome = run_concurrent_calls(kThreads, kCalls);
  EXPECT_EQ(outcome.answered, kThreads * kCalls);
  EXPECT_EQ(outcome.wrong, 0) << "first: " << outcome.first_wrong;
}

}  // namespace
}  // namespace vi::test

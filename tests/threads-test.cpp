// Many threads calling at once, each answer checked.
#include <gtest/gtest.h>

#include <algorithm>

#include "concurrent-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

using ThreadsTest = ServiceTest;

TEST_F(ThreadsTest, EveryAnswerIsRightWithManyThreadsAtOnce) {
  constexpr int kThreads = 16;
  // A slow run's load, where it is smaller.
  const int calls = std::min(120, load_calls_per_thread());
  set_max_ports(kThreads);
  ConcurrentOutcome outcome = run_concurrent_calls(kThreads, calls);
  EXPECT_EQ(outcome.answered, kThreads * calls);
  EXPECT_EQ(outcome.wrong, 0) << "first: " << outcome.first_wrong;
}

}  // namespace
}  // namespace vi::test

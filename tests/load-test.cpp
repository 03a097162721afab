// Concurrency under load: many threads, many mixed calls each, every answer
// checked. VI_LOAD_CALLS sets the calls per thread (for slow runs such as
// valgrind's); the default is the full load.
#include <gtest/gtest.h>

#include "concurrent-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

constexpr int kThreads = 32;

class LoadTest : public ServiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LoadTest, EveryAnswerIsRight) {
  OwnedConnection held{GetParam() ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)
                                  : nullptr};
  set_max_ports(kThreads);
  const int calls = load_calls_per_thread();
  ConcurrentOutcome outcome = run_concurrent_calls(kThreads, calls);
  EXPECT_EQ(outcome.answered, kThreads * calls);
  EXPECT_EQ(outcome.wrong, 0) << "first: " << outcome.first_wrong;
}

INSTANTIATE_TEST_SUITE_P(Bus, LoadTest, ::testing::Values(false, true),
                         [](const auto &param_info) {
                           return std::string(param_info.param ? "Held" : "PerCall");
                         });

}  // namespace
}  // namespace vi::test

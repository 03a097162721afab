// Concurrency under load: many threads, many mixed calls each, every answer
// checked. VI_LOAD_CALLS sets the calls per thread (for slow runs such as
// valgrind's); the default is the full load.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "library-calls.h"
#include "test-bus.h"

namespace vi::test {
namespace {

constexpr int kThreads = 32;

int calls_per_thread() {
  const char *calls = g_getenv("VI_LOAD_CALLS");
  return calls ? std::atoi(calls) : 1000;
}

class LoadTest : public ServiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LoadTest, EveryAnswerIsRight) {
  bool hold_bus = GetParam();
  OwnedConnection held{hold_bus ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr) : nullptr};
  set_max_ports(kThreads);
  const int calls = calls_per_thread();

  std::atomic<int> wrong{0}, made{0};
  std::mutex first_mutex;
  std::string first;
  auto fail = [&](const std::string &what) {
    std::lock_guard<std::mutex> lock(first_mutex);
    if (wrong++ == 0)
      first = what;
  };

  // Each thread owns one port, so the service's answers are known in advance.
  std::vector<std::thread> threads;
  for (int port = 0; port < kThreads; ++port) {
    threads.emplace_back([port, calls, &fail, &made] {
      const struct {
        const Function &function;
        guint32 answer;
      } cycle[] = {
          {kPortFunctions[0], TRUE},  {kPortFunctions[2], TRUE},    {kPortFunctions[2], FALSE},
          {kPortFunctions[1], TRUE},  {kAllFunctions[3], kThreads}, {kPortFunctions[0], TRUE},
          {kPortFunctions[2], TRUE},
      };
      for (int i = 0; i < calls; ++i) {
        const auto &step = cycle[i % std::size(cycle)];
        guint32 out = kUntouched;
        GError *error = nullptr;
        if (!step.function.call(port, &out, &error))
          fail(std::string(step.function.name) + " failed: " + error->message);
        else if (out != step.answer)
          fail(std::string(step.function.name) + " on port " + std::to_string(port) +
               " answered " + std::to_string(out));
        g_clear_error(&error);
        ++made;
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(made.load(), kThreads * calls);
  EXPECT_EQ(wrong.load(), 0) << "first: " << first;
}

INSTANTIATE_TEST_SUITE_P(Bus, LoadTest, ::testing::Values(false, true),
                         [](const auto &param_info) {
                           return std::string(param_info.param ? "Held" : "PerCall");
                         });

}  // namespace
}  // namespace vi::test

// Many threads calling at once, each answer checked.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "library-calls.h"
#include "test-bus.h"

namespace vi::test {
namespace {

using ThreadsTest = ServiceTest;

TEST_F(ThreadsTest, EveryAnswerIsRightWithManyThreadsAtOnce) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 20;
  set_max_ports(kThreads);

  std::atomic<int> wrong{0};
  std::mutex first_mutex;
  std::string first;
  auto fail = [&](const std::string &what) {
    if (wrong++ == 0) {
      std::lock_guard<std::mutex> lock(first_mutex);
      first = what;
    }
  };

  // Each thread owns one port, so the service's answers are known in advance.
  std::vector<std::thread> threads;
  for (int port = 0; port < kThreads; ++port) {
    threads.emplace_back([port, &fail] {
      const struct {
        const Function &function;
        guint32 answer;
      } steps[] = {
          {kPortFunctions[0], TRUE},   {kPortFunctions[2], TRUE},    {kPortFunctions[2], FALSE},
          {kPortFunctions[1], TRUE},   {kAllFunctions[3], kThreads}, {kPortFunctions[2], TRUE},
      };
      for (int round = 0; round < kRounds; ++round) {
        for (const auto &step : steps) {
          guint32 out = kUntouched;
          GError *error = nullptr;
          if (!step.function.call(port, &out, &error))
            fail(std::string(step.function.name) + " failed: " + error->message);
          else if (out != step.answer)
            fail(std::string(step.function.name) + " on port " + std::to_string(port) +
                 " answered " + std::to_string(out));
          g_clear_error(&error);
        }
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0) << "first: " << first;
}

}  // namespace
}  // namespace vi::test

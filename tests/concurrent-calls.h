// Many threads calling the library at once, each answer checked.
#ifndef VIRTUALINPUT_TESTS_CONCURRENT_CALLS_H
#define VIRTUALINPUT_TESTS_CONCURRENT_CALLS_H

#include <atomic>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "glib-owners.h"
#include "library-calls.h"
#include "run-size.h"

namespace vi::test {

// The calls per thread of the full load; VI_LOAD_CALLS sets fewer for slow
// runs such as valgrind's.
inline int load_calls_per_thread() { return run_size("VI_LOAD_CALLS", 1000); }

struct ConcurrentOutcome {
  int answered = 0;  // calls that returned TRUE, right answer or not
  int wrong = 0;
  std::string first_wrong;
};

// Starts `threads` threads that make `calls` mixed calls each. Thread K owns
// port K, so the service's answers are known in advance; the service must
// offer exactly `threads` ports.
inline ConcurrentOutcome run_concurrent_calls(int threads, int calls) {
  std::atomic<int> answered{0}, wrong{0};
  std::mutex first_mutex;
  std::string first;
  auto fail = [&](const std::string &what) {
    std::lock_guard<std::mutex> lock(first_mutex);
    if (wrong++ == 0)
      first = what;
  };

  std::vector<std::thread> running;
  for (int port = 0; port < threads; ++port) {
    running.emplace_back([port, threads, calls, &fail, &answered] {
      const struct {
        const Function &function;
        guint32 answer;
      } cycle[] = {
          {kPortFunctions[0], TRUE},
          {kPortFunctions[2], TRUE},
          {kPortFunctions[2], FALSE},
          {kPortFunctions[1], TRUE},
          {kAllFunctions[3], static_cast<guint32>(threads)},
          {kPortFunctions[0], TRUE},
          {kPortFunctions[2], TRUE},
      };
      for (int i = 0; i < calls; ++i) {
        const auto &step = cycle[i % std::size(cycle)];
        guint32 out = kUntouched;
        ErrorSlot error;
        if (!step.function.call(port, &out, error.out())) {
          fail(std::string(step.function.name) + " failed: " + error.get()->message);
          continue;
        }
        ++answered;
        if (out != step.answer)
          fail(std::string(step.function.name) + " on port " + std::to_string(port) +
               " answered " + std::to_string(out));
      }
    });
  }
  for (std::thread &thread : running)
    thread.join();
  return {answered.load(), wrong.load(), first};
}

}  // namespace vi::test

#endif

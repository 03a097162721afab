// A call takes nothing from the caller's main contexts and leaves nothing
// there, so that an application that never iterates them does not grow.
#include <dirent.h>
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <algorithm>

#include "library-calls.h"
#include "fixtures.h"
#include "run-size.h"

namespace vi::test {
namespace {

class CallContextTest : public ServiceTest {
 protected:
  // VI_CALL_ROUNDS sets fewer, for slow runs such as valgrind's.
  static int rounds() { return run_size("VI_CALL_ROUNDS", 50); }

  // Calls that succeed and calls that fail at the service, mixed.
  void make_calls(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      for (const Function &function : kAllFunctions)
        EXPECT_TRUE(function.call(1, nullptr, nullptr)) << function.name;
      EXPECT_FALSE(virtual_input_port_activate(9, nullptr, nullptr));  // unknown object
    }
  }

  static int open_descriptors() {
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (readdir(fds))
      ++count;
    closedir(fds);
    return count;
  }

  static void drain(GMainContext *context) {
    while (g_main_context_iteration(context, FALSE)) {
    }
  }
};

// A source that is ready at once and counts how often it is run.
class ReadySource {
 public:
  explicit ReadySource(GMainContext *context) : source_(g_idle_source_new()) {
    // Above every other priority: any iteration of its context runs it.
    g_source_set_priority(source_.get(), G_PRIORITY_HIGH - 1);
    g_source_set_callback(
        source_.get(),
        [](gpointer runs) -> gboolean {
          ++*static_cast<int *>(runs);
          return G_SOURCE_CONTINUE;
        },
        &runs_, nullptr);
    g_source_attach(source_.get(), context);
  }

  int runs() const { return runs_; }

 private:
  int runs_ = 0;
  OwnedSource source_;
};

TEST_F(CallContextTest, RunsNoSourceOfTheCallersContexts) {
  // Calls made with only the global default context, then with one of the
  // caller's own pushed as thread-default: neither is iterated by a call.
  ReadySource on_default(nullptr);
  make_calls(3);
  EXPECT_EQ(on_default.runs(), 0);
  {
    OwnedMainContext own{g_main_context_new()};
    PushedContext pushed(own.get());
    ReadySource on_own(own.get());
    make_calls(3);
    EXPECT_EQ(on_own.runs(), 0);
    EXPECT_EQ(on_default.runs(), 0);
    // Each was ready all along.
    g_main_context_iteration(own.get(), FALSE);
    EXPECT_EQ(on_own.runs(), 1);
  }
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(on_default.runs(), 1);
}

TEST_F(CallContextTest, LeavesNothingOnTheGlobalDefaultContext) {
  drain(nullptr);
  make_calls(rounds());
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST_F(CallContextTest, LeavesNothingOnTheCallersThreadDefaultContext) {
  OwnedMainContext own{g_main_context_new()};
  PushedContext pushed(own.get());
  make_calls(rounds());
  EXPECT_FALSE(g_main_context_pending(own.get()));
}

TEST_F(CallContextTest, LeavesNothingWhileTheApplicationHoldsTheBus) {
  drain(nullptr);
  OwnedConnection held{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  ASSERT_TRUE(held);
  make_calls(rounds());
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST_F(CallContextTest, DescriptorsDoNotGrowWithCalls) {
  OwnedConnection held{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  ASSERT_TRUE(held);
  make_calls(std::min(rounds(), 20));
  int after_warm_up = open_descriptors();
  make_calls(4 * rounds());
  EXPECT_EQ(open_descriptors(), after_warm_up);
}

}  // namespace
}  // namespace vi::test

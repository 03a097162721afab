// A call takes nothing from the caller's main contexts and leaves nothing
// there, so that an application that never iterates them does not grow.
#include <dirent.h>
#include <gtest/gtest.h>
#include <virtualinput.h>

#include "library-calls.h"
#include "test-bus.h"

namespace vi::test {
namespace {

class CallContextTest : public ServiceTest {
 protected:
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

TEST_F(CallContextTest, LeavesNothingOnTheGlobalDefaultContext) {
  drain(nullptr);
  make_calls(50);
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST_F(CallContextTest, LeavesNothingOnTheCallersThreadDefaultContext) {
  GMainContext *own = g_main_context_new();
  g_main_context_push_thread_default(own);
  make_calls(50);
  EXPECT_FALSE(g_main_context_pending(own));
  g_main_context_pop_thread_default(own);
  g_main_context_unref(own);
}

TEST_F(CallContextTest, LeavesNothingWhileTheApplicationHoldsTheBus) {
  drain(nullptr);
  OwnedConnection held{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  ASSERT_TRUE(held);
  make_calls(50);
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST_F(CallContextTest, DescriptorsDoNotGrowWithCalls) {
  OwnedConnection held{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  ASSERT_TRUE(held);
  make_calls(20);
  int after_warm_up = open_descriptors();
  make_calls(200);
  EXPECT_EQ(open_descriptors(), after_warm_up);
}

}  // namespace
}  // namespace vi::test

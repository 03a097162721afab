// The bus daemon going away in the middle of a call. A program of its own:
// the lost connection is process-wide, and GLib ends the process when the
// application iterates its main context afterwards.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <csignal>
#include <thread>

#include "library-calls.h"
#include "test-bus.h"

namespace vi::test {
namespace {

using BusLossTest = ServiceTest;

TEST_F(BusLossTest, CallFailsAsClosedAndTheProcessEndsOnlyOutsideTheCall) {
  set_fault("3", "no-reply");
  std::thread stopper([this] {
    // Once the call waits at the service, the bus goes away.
    EXPECT_TRUE(bus().simulator()->wait_for_line("port 3: Activate -> no reply"));
    EXPECT_EQ(bus().kill_bus_under_simulator(), 1);  // the simulator lost its bus
  });
  guint32 out = kUntouched;
  GError *error = nullptr;
  EXPECT_FALSE(call_activate(3, &out, &error));
  stopper.join();
  EXPECT_EQ(out, kUntouched);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
      << (error ? error->message : "no error");
  g_clear_error(&error);

  // The connection's closing waits on the caller's own context, as it would
  // without the library; iterating it there ends the process (exit-on-close).
  // The death test must fork without exec ("fast"), to keep this state.
  EXPECT_TRUE(g_main_context_pending(nullptr));
  EXPECT_EXIT(
      {
        for (;;)
          g_main_context_iteration(nullptr, TRUE);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace vi::test

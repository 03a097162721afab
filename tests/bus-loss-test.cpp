// The bus daemon going away in the middle of a call. A program of its own:
// the lost connection is process-wide, and GLib ends the process when the
// application iterates its main context afterwards.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <csignal>
#include <thread>

#include "async-calls.h"
#include "library-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

using BusLossTest = ServiceTest;

TEST_F(BusLossTest, CallFailsAsClosedAndTheProcessEndsOnlyOutsideTheCall) {
  set_fault("3", "no-reply");
  size_t before_call = bus().simulator()->mark();
  std::thread stopper([this, before_call] {
    // Once the call waits at the service, the bus goes away.
    EXPECT_TRUE(bus().simulator()->wait_for_line("port 3: Activate -> no reply", before_call));
    EXPECT_EQ(bus().kill_bus_under_simulator(), 1);  // the simulator lost its bus
  });
  expect_call_fails(kPortFunctions[0], 3, G_IO_ERROR, G_IO_ERROR_CLOSED);
  stopper.join();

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

  // Until then GLib keeps the closed connection as the process's shared one:
  // later calls fail as closed, even with a bus back in place.
  bus().start_bus();
  bus().start_simulator();
  expect_call_fails(kPortFunctions[0], 3, G_IO_ERROR, G_IO_ERROR_CLOSED);
  // So do the asynchronous calls, in their callbacks, and without the
  // criticals that GLib gives for a proxy made on a closed connection. Their
  // own context is iterated, not the one that holds the closing.
  for (const AsyncFunction &function : kAsyncFunctions) {
    SCOPED_TRACE(function.name);
    OwnedMainContext context{g_main_context_new()};
    PushedContext pushed(context.get());
    Outcome outcome;
    function.call(3, nullptr, &outcome);
    ASSERT_TRUE(wait_for(context.get(), outcome));
    EXPECT_TRUE(g_error_matches(outcome.error.get(), G_IO_ERROR, G_IO_ERROR_CLOSED))
        << outcome.describe();
    EXPECT_TRUE(wait_until_released(context.get(), outcome));
  }

  // An application that turns exit-on-close off and iterates its context
  // lets GLib drop the closed connection; the next call connects anew.
  {
    OwnedConnection closed{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
    ASSERT_TRUE(closed);
    EXPECT_TRUE(g_dbus_connection_is_closed(closed.get()));
    g_dbus_connection_set_exit_on_close(closed.get(), FALSE);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // The asynchronous calls above found the connection through GIO's worker
  // threads, which may hold it a moment after their callbacks ran.
  ASSERT_NO_FATAL_FAILURE(wait_until_the_shared_bus_is_gone());
  gboolean answer = FALSE;
  ErrorSlot error;
  EXPECT_TRUE(virtual_input_port_activate(3, &answer, error.out()))
      << (error ? error.get()->message : "no error");
  EXPECT_TRUE(answer);
}

}  // namespace
}  // namespace vi::test

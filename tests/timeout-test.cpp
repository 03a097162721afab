// A service that never answers. The time-outs are the bus's default (25 s
// for the call, as long again for the proxy's property fetch); this program
// runs under faketime, which makes them pass fifty times faster natively.
// (Under qemu faketime shortens the waits but not the clock GLib reads, so
// there they take their real time.)
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <csignal>

#include "library-calls.h"
#include "test-bus.h"

namespace vi::test {
namespace {

class TimeoutTest : public ServiceTest, public ::testing::WithParamInterface<Function> {};

TEST_P(TimeoutTest, NoReplyTimesOut) {
  set_fault(GetParam().is_count ? "count" : "1", "no-reply");
  guint32 out = kUntouched;
  GError *error = nullptr;
  gint64 start = g_get_monotonic_time();
  EXPECT_FALSE(GetParam().call(1, &out, &error));
  gint64 waited_s = (g_get_monotonic_time() - start) / G_USEC_PER_SEC;
  EXPECT_EQ(out, kUntouched);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      << (error ? error->message : "no error");
  EXPECT_FALSE(g_dbus_error_is_remote_error(error));
  g_clear_error(&error);
  // The bus's default time-out, in the program's own (sped-up) clock.
  EXPECT_GE(waited_s, 24);
  EXPECT_LE(waited_s, 60);

  // The process is fine: the next call, to a port that answers, works.
  EXPECT_TRUE(virtual_input_port_activate(2, nullptr, nullptr));
}

using HungServiceTest = TimeoutTest;

TEST_P(HungServiceTest, TimesOutInProxyCreationAndCall) {
  // A service that holds its name and answers nothing: the proxy's property
  // fetch waits out its time-out, then the call waits out its own.
  GSubprocess *simulator = bus().simulator()->process();
  g_subprocess_send_signal(simulator, SIGSTOP);
  guint32 out = kUntouched;
  GError *error = nullptr;
  gint64 start = g_get_monotonic_time();
  EXPECT_FALSE(GetParam().call(1, &out, &error));
  gint64 waited_s = (g_get_monotonic_time() - start) / G_USEC_PER_SEC;
  g_subprocess_send_signal(simulator, SIGCONT);
  EXPECT_EQ(out, kUntouched);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      << (error ? error->message : "no error");
  g_clear_error(&error);
  EXPECT_GE(waited_s, 49);
  EXPECT_LE(waited_s, 100);
  // What the stopped service had queued is answered now, then all is as before.
  EXPECT_TRUE(GetParam().call(1, nullptr, nullptr));
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, TimeoutTest, ::testing::ValuesIn(kAllFunctions),
                         function_name);
// The three port functions share their proxy creation: one of them, and the count.
INSTANTIATE_TEST_SUITE_P(ProxyKinds, HungServiceTest,
                         ::testing::Values(kAllFunctions[0], kAllFunctions[3]), function_name);

}  // namespace
}  // namespace vi::test

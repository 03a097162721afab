// A service that never answers. The time-outs are the bus's default (25 s
// for the call, as long again for the proxy's property fetch); this program
// runs under faketime, which makes them pass fifty times faster natively.
// (Under qemu faketime shortens the waits but not the clock GLib reads, so
// there they take their real time.)
//
// A wait is proved long enough in the clock GLib reads, the faked one, and
// short enough in real time: in the faked clock every second that a slow
// machine or valgrind adds would count fifty times.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include "child-process.h"
#include "fixtures.h"
#include "library-calls.h"

namespace vi::test {
namespace {

constexpr gint64 kDefaultTimeoutS = 25;
// More than the slowest machine adds to one wait in real time.
constexpr gint64 kSlackS = 35;

// Seconds on the clock GLib's time-outs run by.
double faked_seconds() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

// Where a wait started, on both clocks.
struct Stopwatch {
  double faked = faked_seconds();
  double real = real_monotonic_seconds();

  double faked_elapsed() const { return faked_seconds() - faked; }
  double real_elapsed() const { return real_monotonic_seconds() - real; }
};

class TimeoutTest : public ServiceTest, public ::testing::WithParamInterface<Function> {};

TEST_P(TimeoutTest, NoReplyTimesOut) {
  set_fault(GetParam().is_count ? "count" : "1", "no-reply");
  Stopwatch waited;
  OwnedError error = expect_call_fails(GetParam(), 1, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  EXPECT_GE(waited.faked_elapsed(), kDefaultTimeoutS - 1);
  EXPECT_LE(waited.real_elapsed(), kDefaultTimeoutS + kSlackS);
  EXPECT_FALSE(g_dbus_error_is_remote_error(error.get()));

  // The process is fine: the next call, to a port that answers, works.
  EXPECT_TRUE(virtual_input_port_activate(2, nullptr, nullptr));
}

using HungServiceTest = TimeoutTest;

TEST_P(HungServiceTest, TimesOutInProxyCreationAndCall) {
  // A service that holds its name and answers nothing: the proxy's property
  // fetch waits out its time-out, then the call waits out its own.
  Child *simulator = bus().simulator();
  ASSERT_TRUE(simulator->suspend());
  Stopwatch waited;
  expect_call_fails(GetParam(), 1, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  EXPECT_GE(waited.faked_elapsed(), 2 * kDefaultTimeoutS - 1);
  EXPECT_LE(waited.real_elapsed(), 2 * (kDefaultTimeoutS + kSlackS));
  ASSERT_TRUE(simulator->resume());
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

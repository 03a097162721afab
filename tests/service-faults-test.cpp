// The service failing under the library: each failure ends in FALSE with the
// right error, and the calls after it work once the service is back.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <csignal>

#include "library-calls.h"
#include "test-bus.h"

namespace vi::test {
namespace {

class ServiceFaultTest : public ServiceTest, public ::testing::WithParamInterface<Function> {
 protected:
  const char *target() const { return GetParam().is_count ? "count" : "1"; }

  void expect_healthy() {
    guint32 out = kUntouched;
    ErrorSlot error;
    EXPECT_TRUE(GetParam().call(1, &out, error.out())) << (error ? error.get()->message : "");
    EXPECT_NE(out, kUntouched);
  }
};

TEST_P(ServiceFaultTest, ServiceExitingInTheMiddleOfTheCall) {
  set_fault(target(), "exit");
  expect_call_fails(GetParam(), 1, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
  EXPECT_EQ(bus().release_simulator()->wait(), 3);

  // Gone: the bus answers for it.
  expect_call_fails(GetParam(), 1, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);

  bus().start_simulator();
  expect_healthy();
}

TEST_P(ServiceFaultTest, ServiceRestartingBetweenCalls) {
  expect_healthy();
  EXPECT_EQ(bus().stop_simulator(), 0);
  bus().start_simulator();
  expect_healthy();
}

TEST_P(ServiceFaultTest, ServiceRestartingWhileTheApplicationHoldsTheBus) {
  OwnedConnection held{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  expect_healthy();
  EXPECT_EQ(bus().stop_simulator(), 0);
  bus().start_simulator();
  expect_healthy();
}

TEST_P(ServiceFaultTest, SlowServiceIsWaitedFor) {
  set_fault(target(), "delay=300");
  gint64 start = g_get_monotonic_time();
  expect_healthy();
  EXPECT_GE(g_get_monotonic_time() - start, 300 * G_TIME_SPAN_MILLISECOND);
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, ServiceFaultTest, ::testing::ValuesIn(kAllFunctions),
                         function_name);

}  // namespace
}  // namespace vi::test

// The service failing under the library: each failure ends in FALSE with the
// right error, and the calls after it work once the service is back.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <csignal>
#include <tuple>

#include "library-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

// `function` on port 1 answers, and writes its out-location.
void expect_healthy(const Function &function) {
  guint32 out = kUntouched;
  ErrorSlot error;
  EXPECT_TRUE(function.call(1, &out, error.out())) << (error ? error.get()->message : "");
  EXPECT_NE(out, kUntouched);
}

class ServiceFaultTest : public ServiceTest, public ::testing::WithParamInterface<Function> {
 protected:
  const char *target() const { return GetParam().is_count ? "count" : "1"; }
  void expect_healthy() { vi::test::expect_healthy(GetParam()); }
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


TEST_P(ServiceFaultTest, SlowServiceIsWaitedFor) {
  set_fault(target(), "delay=300");
  gint64 start = g_get_monotonic_time();
  expect_healthy();
  EXPECT_GE(g_get_monotonic_time() - start, 300 * G_TIME_SPAN_MILLISECOND);
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, ServiceFaultTest, ::testing::ValuesIn(kAllFunctions),
                         function_name);

// The service restarting between two calls, with and without the
// application holding the bus: the second call reaches the new service.
class ServiceRestartTest : public ServiceTest,
                           public ::testing::WithParamInterface<std::tuple<Function, bool>> {};

TEST_P(ServiceRestartTest, NextCallReachesTheNewService) {
  const auto &[function, holds_bus] = GetParam();
  OwnedConnection held{holds_bus ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr) : nullptr};
  if (holds_bus) {
    ASSERT_TRUE(held);
  }
  expect_healthy(function);
  EXPECT_EQ(bus().stop_simulator(), 0);
  bus().start_simulator();
  expect_healthy(function);
}

INSTANTIATE_TEST_SUITE_P(
    AllFunctions, ServiceRestartTest,
    ::testing::Combine(::testing::ValuesIn(kAllFunctions), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Function, bool>> &param_info) {
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) ? "_HoldingTheBus" : "");
    });

}  // namespace
}  // namespace vi::test

// Activate, timed activate and deactivate against the simulator.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <climits>

#include "library-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

using PortCommandTest = ServiceTest;

// The steps share port 3 and depend on their order: a deactivation answers TRUE only if a step
// before it left the port active. The timed activation lasts 60000 ms, so the port is still active
// when the fifth step ends it, and the sixth finds nothing to end.
TEST_F(PortCommandTest, PassesTheServiceAnswerThrough) {
  // The service answers false for a port that was not active: still a reply.
  struct Step {
    const Function &function;
    guint32 answer;
  } steps[] = {
      {kPortFunctions[2], FALSE},  // deactivate, never activated
      {kPortFunctions[0], TRUE},   // activate
      {kPortFunctions[2], TRUE},   // deactivate
      {kPortFunctions[1], TRUE},   // activate for a while
      {kPortFunctions[2], TRUE},   // deactivate before the end
      {kPortFunctions[2], FALSE},  // deactivate again
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.function.name);
    // Neither TRUE nor FALSE, so an answer that the library never wrote fails the comparison
    // below.
    guint32 answer = kUntouched;
    ErrorSlot error;
    EXPECT_TRUE(step.function.call(3, &answer, error.out()));
    EXPECT_FALSE(error);
    EXPECT_EQ(answer, step.answer);
  }

  auto requests = bus().take_requests();
  // Fatal on a mismatch, because the loop uses one index for both lists and would run past the end
  // of `steps` if there were more requests.
  ASSERT_EQ(requests.size(), std::size(steps));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].path, "/com/velm/VirtualInput/Port/3");
    EXPECT_EQ(requests[i].method, steps[i].function.method);
    EXPECT_EQ(requests[i].kind, "answer");
    EXPECT_EQ(requests[i].answer_text(), steps[i].answer ? "true" : "false");
  }
}

TEST_F(PortCommandTest, AddressesThePortInDecimal) {
  // The highest count keeps even the largest port a gint32 can hold below it: 2147483647 <
  // 4294967295.
  set_max_ports(G_MAXUINT32);
  const struct {
    gint32 port;
    const char *path;
  } cases[] = {
      {0, "/com/velm/VirtualInput/Port/0"},
      {12, "/com/velm/VirtualInput/Port/12"},
      {INT32_MAX, "/com/velm/VirtualInput/Port/2147483647"},
  };
  for (const auto &port_case : cases) {
    for (const Function &function : kPortFunctions) {
      SCOPED_TRACE(std::string(function.name) + " " + port_case.path);
      ErrorSlot error;
      EXPECT_TRUE(function.call(port_case.port, nullptr, error.out()));
      EXPECT_FALSE(error);
      // Taken after each of the nine calls, so that a request is compared with the call that made
      // it and a second one would show.
      auto requests = bus().take_requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].path, port_case.path);
      EXPECT_EQ(requests[0].method, function.method);
    }
  }
}

TEST_F(PortCommandTest, SendsTheDurationUnchanged) {
  // Zero must still go out as a timed activation, and G_MAXUINT32 would show a duration squeezed
  // through a signed type. Port 1 is not deactivated between rounds, so activating it again must
  // answer TRUE too.
  for (guint32 duration : {0u, 1u, 1000u, G_MAXUINT32}) {
    SCOPED_TRACE(duration);
    gboolean answer = FALSE;
    ASSERT_TRUE(virtual_input_port_activate_duration(1, duration, &answer, nullptr));
    EXPECT_TRUE(answer);
    auto requests = bus().take_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "ActivateWithDuration");
    EXPECT_EQ(requests[0].duration, duration);
  }
}

TEST_F(PortCommandTest, AcceptsNullResult) {
  for (const Function &function : kPortFunctions) {
    SCOPED_TRACE(function.name);
    ErrorSlot error;
    EXPECT_TRUE(function.call(5, nullptr, error.out()));
    EXPECT_FALSE(error);
    // The call was made all the same.
    EXPECT_EQ(bus().take_requests().size(), 1u);
  }
}

TEST_F(PortCommandTest, ActivationHoldsThePortUntilDeactivated) {
  gboolean answer = FALSE;
  EXPECT_FALSE(bus().is_active(6));
  // A minute is long enough that the port cannot lapse during the test, so its later inactive
  // state comes from the deactivation.
  ASSERT_TRUE(virtual_input_port_activate_duration(6, kTableDuration, &answer, nullptr));
  EXPECT_TRUE(answer);
  EXPECT_TRUE(bus().is_active(6));
  ASSERT_TRUE(virtual_input_port_deactivate(6, &answer, nullptr));
  EXPECT_TRUE(answer);
  EXPECT_FALSE(bus().is_active(6));
}

TEST_F(PortCommandTest, TimedActivationEndsAtTheService) {
  // Read before the call, so the measured time covers the service's whole 50 ms. Only a lower
  // bound is checked, so a slow machine does not fail the test.
  gint64 start = g_get_monotonic_time();
  gboolean answer = FALSE;
  ASSERT_TRUE(virtual_input_port_activate_duration(6, 50, &answer, nullptr));
  EXPECT_TRUE(answer);
  EXPECT_TRUE(bus().wait_until_inactive(6));
  // The service started counting after the request was sent.
  EXPECT_GE(g_get_monotonic_time() - start, 50 * G_TIME_SPAN_MILLISECOND);
  // FALSE here shows that the service itself counts the port as inactive once the time has run
  // out.
  ASSERT_TRUE(virtual_input_port_deactivate(6, &answer, nullptr));
  EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace vi::test

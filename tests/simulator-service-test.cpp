// The service the simulator serves: its ports, timed activations and
// introspection.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "simulator-names.h"
#include "simulator-support.h"

namespace vi::test {
namespace {

// What `child` printed since `mark`.
std::string output_since(Child *child, size_t mark) {
  std::string output = child->output();
  size_t since = 0;
  for (size_t line = 0; line < mark && since < output.size(); ++line)
    since = std::min(output.find('\n', since), output.size() - 1) + 1;
  return output.substr(since);
}

TEST_F(SimulatorTest, PlainActivationOutlastsTheTimedOneItReplaces) {
  Child *log = bus().simulator();
  // The plain Activate must come while the timed activation runs; on a run
  // slow enough to make it come after, the duration is doubled.
  for (guint32 ms = 100; ms <= 12800; ms *= 2) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    bus().control(names::kReset, nullptr);
    size_t before = log->mark();
    ASSERT_TRUE(virtual_input_port_activate_duration(2, ms, nullptr, nullptr));
    ASSERT_TRUE(virtual_input_port_activate(2, nullptr, nullptr));
    // Port 3's end comes after port 2's would have: timers of one context
    // run in the order in which they are due.
    ASSERT_TRUE(virtual_input_port_activate_duration(3, 2 * ms, nullptr, nullptr));
    ASSERT_TRUE(log->wait_for_line(
        "port 3: activation ended after " + std::to_string(2 * ms) + " ms", before));
    std::string since = output_since(log, before);
    size_t plain = since.find("port 2: Activate -> true");
    size_t ended = since.find("port 2: activation ended");
    if (ended < plain)
      continue;  // the timed activation was over before the plain one came
    EXPECT_TRUE(bus().is_active(2));
    EXPECT_EQ(ended, std::string::npos) << since;
    return;
  }
  FAIL() << "the plain Activate never came while the timed activation ran";
}

TEST_F(SimulatorTest, TimedActivationsEndInTheOrderOfTheirDeadlines) {
  Child *log = bus().simulator();
  // Each port's durations in units, set in this order; 0 deactivates. A
  // second duration replaces the first's deadline, longer or shorter.
  const std::vector<std::pair<guint32, std::vector<guint32>>> kSet = {
      {0, {5}}, {1, {1}}, {2, {3}}, {3, {2}}, {4, {2}}, {5, {4, 1}}, {6, {1, 3}}, {7, {1, 0}}};
  // By deadline; of two due at once, the one set first. Port 7 never ends.
  const std::vector<std::pair<guint32, guint32>> kEnds = {{1, 1}, {5, 1}, {3, 2}, {4, 2},
                                                          {2, 3}, {6, 3}, {0, 5}};
  // The deadlines are a unit apart only if all is set within a unit; on a
  // run slow enough to take longer, the unit is doubled.
  for (guint32 unit = 100; unit <= 3200; unit *= 2) {
    SCOPED_TRACE(std::to_string(unit) + " ms");
    bus().control(names::kReset, nullptr);
    size_t before = log->mark();
    gint64 start = g_get_monotonic_time();
    // Sent one after the other on one connection, without a proxy each, so
    // that even a slow run (valgrind, an emulator) sets them within a unit.
    for (const auto &[port, durations] : kSet) {
      for (guint32 duration : durations) {
        if (duration)
          send_port_call(bus().inspector(), port, names::kActivateWithDuration,
                         g_variant_new("(u)", duration * unit));
        else
          send_port_call(bus().inspector(), port, names::kDeactivate, nullptr);
      }
    }
    port_call(bus().inspector(), 7, names::kDeactivate);  // all before it are set
    bool in_time = g_get_monotonic_time() - start < unit * G_TIME_SPAN_MILLISECOND;
    // The first end leaves the others to their time.
    ASSERT_TRUE(log->wait_for_line(
        "port 1: activation ended after " + std::to_string(unit) + " ms", before));
    bool others_ran_on = bus().is_active(0);
    ASSERT_TRUE(log->wait_for_line(
        "port 0: activation ended after " + std::to_string(5 * unit) + " ms", before));
    if (!in_time)
      continue;
    std::vector<std::string> ended, expected;
    std::istringstream since(output_since(log, before));
    for (std::string line; std::getline(since, line);) {
      if (line.find("activation ended") != std::string::npos)
        ended.push_back(line);
    }
    for (const auto &[port, units] : kEnds)
      expected.push_back("[simulator] port " + std::to_string(port) + ": activation ended after " +
                         std::to_string(units * unit) + " ms");
    EXPECT_EQ(ended, expected);
    EXPECT_TRUE(others_ran_on);
    for (guint32 port = 0; port < 8; ++port)
      EXPECT_FALSE(bus().is_active(port)) << "port " << port;
    return;
  }
  FAIL() << "the activations were never all set within a unit";
}

TEST_F(SimulatorTest, PortNumbersHaveNoLeadingZeros) {
  // The library writes port 5 as "5": "05" is another object, which the
  // service does not have.
  for (const char *node : {"05", "00", "007"}) {
    SCOPED_TRACE(node);
    std::string path = std::string(names::kPortBasePath) + "/" + node;
    ErrorSlot error;
    OwnedVariant reply{g_dbus_connection_call_sync(
        bus().inspector(), names::kBusName, path.c_str(), names::kPortInterface,
        names::kActivate, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
    EXPECT_FALSE(reply);
    EXPECT_TRUE(g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
        << (error ? error.get()->message : "answered");
  }
  EXPECT_FALSE(bus().is_active(5));
  EXPECT_FALSE(bus().is_active(0));
  EXPECT_FALSE(bus().is_active(7));
}

TEST_F(SimulatorTest, IsIntrospectable) {
  auto introspect = [&](const char *path) -> std::string {
    ErrorSlot error;
    OwnedVariant reply{g_dbus_connection_call_sync(
        bus().inspector(), "com.velm.VirtualInput", path, "org.freedesktop.DBus.Introspectable",
        "Introspect", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        error.out())};
    std::string xml;
    if (reply) {
      const char *text = nullptr;
      g_variant_get(reply.get(), "(&s)", &text);
      xml = text;
    } else {
      xml = std::string("error: ") + error.get()->message;
    }
    return xml;
  };
  EXPECT_NE(introspect("/com/velm/VirtualInput").find("name=\"MaxPorts\""), std::string::npos);
  std::string ports = introspect("/com/velm/VirtualInput/Port");
  EXPECT_NE(ports.find("<node name=\"0\"/>"), std::string::npos) << ports;
  EXPECT_NE(ports.find("<node name=\"7\"/>"), std::string::npos) << ports;
  EXPECT_EQ(ports.find("<node name=\"8\"/>"), std::string::npos) << ports;
  std::string port = introspect("/com/velm/VirtualInput/Port/7");
  EXPECT_NE(port.find("ActivateWithDuration"), std::string::npos) << port;
  EXPECT_NE(introspect("/com/velm/VirtualInput/Port/8").find("UnknownObject"), std::string::npos);
}

}  // namespace
}  // namespace vi::test

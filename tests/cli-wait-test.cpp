// virtual-input wait: it returns once the service has its name, also when
// the service comes after it, and fails with 3 when it does not come in
// time.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bus-connection.h"
#include "cli-support.h"
#include "fixtures.h"
#include "glib-owners.h"
#include "service-names.h"

namespace vi::test {
namespace {

// Sees, as a monitor of the bus, each GetNameOwner call that asks for the
// service's name: the first step of a watch of the name, whose answer (no
// owner yet) the bus has given by the time the monitor gets its copy. After
// it, the watch can learn of the owner only from NameOwnerChanged.
class NameOwnerQueries {
 public:
  NameOwnerQueries(const std::string &address, const char *ignored_sender)
      : state_(std::make_shared<State>()) {
    state_->ignored_sender = ignored_sender;
    ErrorSlot error;
    connection_.reset(connect_to_address(address.c_str(), error.out()));
    EXPECT_TRUE(connection_) << (error ? error.get()->message : "");
    if (!connection_)
      return;
    // The filter runs in GDBus's thread, and may still run once removed:
    // it holds the state too.
    filter_ = OwnedFilter(connection_.get(),
                          g_dbus_connection_add_filter(connection_.get(), &see,
                                                       new std::shared_ptr<State>(state_),
                                                       [](gpointer data) {
                                                         delete static_cast<std::shared_ptr<State> *>(data);
                                                       }));
    std::string rule = std::string("type='method_call',interface='org.freedesktop.DBus',"
                                   "member='GetNameOwner',arg0='") +
                       names::kBusName + "'";
    const char *rules[] = {rule.c_str(), nullptr};
    OwnedVariant reply{g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
    EXPECT_TRUE(reply) << (error ? error.get()->message : "");
  }

  // Waits for a query made after the monitor began; false on time-out.
  bool wait_for_query(int timeout_ms) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->seen.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this] { return state_->queries > 0; });
  }

 private:
  struct State {
    std::string ignored_sender;
    std::mutex mutex;
    std::condition_variable seen;
    int queries = 0;
  };

  // A monitor must not answer what it sees: every copy of others' traffic is
  // dropped; only what is addressed to the monitor itself goes on to GDBus.
  static GDBusMessage *see(GDBusConnection *connection, GDBusMessage *message, gboolean incoming,
                           gpointer data) {
    const char *destination = g_dbus_message_get_destination(message);
    if (!incoming ||
        (destination && std::strcmp(destination, g_dbus_connection_get_unique_name(connection)) == 0))
      return message;
    State &state = **static_cast<std::shared_ptr<State> *>(data);
    const char *member = g_dbus_message_get_member(message);
    const char *sender = g_dbus_message_get_sender(message);
    if (member && std::strcmp(member, "GetNameOwner") == 0 && sender &&
        state.ignored_sender != sender) {
      std::lock_guard<std::mutex> lock(state.mutex);
      ++state.queries;
      state.seen.notify_all();
    }
    g_object_unref(message);
    return nullptr;
  }

  std::shared_ptr<State> state_;
  OwnedConnection connection_;
  OwnedFilter filter_;  // on connection_, so after it
};

class WaitTest : public ServiceTest, public ::testing::WithParamInterface<const char *> {};

// Started before the service, with a time-out or none, it returns 0 once the
// service has taken its name.
TEST_P(WaitTest, ReturnsWhenTheServiceComes) {
  ASSERT_EQ(bus().stop_simulator(), 0);
  NameOwnerQueries queries(bus().address(),
                           g_dbus_connection_get_unique_name(bus().inspector()));
  Child waiting(tool_argv({"wait", "--timeout", GetParam()}));
  ASSERT_TRUE(queries.wait_for_query(kWaitMs)) << "the tool did not ask for the service's name";
  ASSERT_NO_FATAL_FAILURE(bus().start_simulator());
  EXPECT_EQ(waiting.wait(), 0);
  EXPECT_EQ(waiting.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Timeouts, WaitTest, ::testing::Values("20", "0"),
                         [](const auto &param_info) {
                           return std::string("timeout_") + param_info.param;
                         });

// The bus going away ends a wait at once with 3, whatever its time-out, on
// its own and as a batch's line: a boot script learns that the bus is gone,
// and does not wait on a connection to it. The tool's standard error is
// read as its output.
struct BusLossCase {
  const char *name;
  std::vector<std::string> args;
  const char *script;
  const char *output;  // standard error's lines before standard output's, as each command flushes
};

std::ostream &operator<<(std::ostream &out, const BusLossCase &c) { return out << c.name; }

const BusLossCase kBusLosses[] = {
    {"for_ever", {"wait", "--timeout", "0"}, "exec \"$@\" 2>&1",
     "virtual-input: the bus went away while waiting for com.velm.VirtualInput\n"},
    {"timeout", {"wait", "--timeout", "600"}, "exec \"$@\" 2>&1",
     "virtual-input: the bus went away while waiting for com.velm.VirtualInput\n"},
    {"batch_keep_going", {"--timeout", "600", "--keep-going", "--json", "--batch", "-"},
     "printf 'wait\\nports\\n' | exec \"$@\" 2>&1",
     "virtual-input: line 1: the bus went away while waiting for com.velm.VirtualInput\n"
     "{\"line\":1,\"command\":\"wait\",\"status\":3,\"error\":{\"domain\":\"g-io-error-quark\","
     "\"code\":18,\"message\":\"the bus went away while waiting for com.velm.VirtualInput\"}}\n"
     "virtual-input: line 2: The connection is closed\n"
     "{\"line\":2,\"command\":\"ports\",\"status\":3,\"error\":{\"domain\":\"g-io-error-quark\","
     "\"code\":18,\"message\":\"The connection is closed\"}}\n"},
};

class WaitBusLossTest : public ServiceTest, public ::testing::WithParamInterface<BusLossCase> {};

TEST_P(WaitBusLossTest, EndsWith3) {
  const BusLossCase &c = GetParam();
  ASSERT_EQ(bus().stop_simulator(), 0);
  NameOwnerQueries queries(bus().address(),
                           g_dbus_connection_get_unique_name(bus().inspector()));
  Child waiting(tool_argv(c.args, {}, c.script));
  ASSERT_TRUE(queries.wait_for_query(kWaitMs)) << "the tool did not ask for the service's name";
  bus().stop_bus();  // the next test starts another
  gint64 gone = g_get_monotonic_time();
  // No time limit: a wait that misses the bus's end runs far past kWaitMs.
  EXPECT_EQ(waiting.wait(), 3);
  RecordProperty("ms_after_the_bus", static_cast<int>((g_get_monotonic_time() - gone) / 1000));
  EXPECT_EQ(waiting.output(), c.output);
}

INSTANTIATE_TEST_SUITE_P(BusLosses, WaitBusLossTest, ::testing::ValuesIn(kBusLosses),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using WaitBatchTest = ServiceTest;

// As the first line of a batch: the commands after it run once the service
// is there.
TEST_F(WaitBatchTest, FirstLineWaitsForTheService) {
  ASSERT_EQ(bus().stop_simulator(), 0);
  NameOwnerQueries queries(bus().address(),
                           g_dbus_connection_get_unique_name(bus().inspector()));
  Child batch(tool_argv({"--timeout", "20", "--batch", "-"}, {},
                        "printf 'wait\\nactivate 1\\nports\\n' | exec \"$@\""));
  ASSERT_TRUE(queries.wait_for_query(kWaitMs)) << "the tool did not ask for the service's name";
  ASSERT_NO_FATAL_FAILURE(bus().start_simulator());
  EXPECT_EQ(batch.wait(), 0);
  EXPECT_EQ(batch.output(), "true\n8\n");
}

// Not there in time: the batch stops at the wait; the next line, which would
// fail at once, is not run.
TEST_F(WaitBatchTest, NoServiceStopsTheBatch) {
  ASSERT_EQ(bus().stop_simulator(), 0);
  RunResult result = run_program(tool_argv({"--timeout", "1", "--batch", "-"}, {},
                                           "printf 'wait\\nactivate 1\\n' | exec \"$@\""));
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "virtual-input: line 1: com.velm.VirtualInput is not on the bus after 1 s "
            "(--timeout)\n");
}

// With --keep-going the lines after a wait that was not satisfied in time
// run too, each with its own line and status, as after any command that
// failed: a rig that reads the JSON lines gets one for every command.
TEST_F(WaitBatchTest, KeepGoingRunsTheLinesAfterAFailedWait) {
  ASSERT_EQ(bus().stop_simulator(), 0);
  RunResult result =
      run_program(tool_argv({"--timeout", "1", "--keep-going", "--json", "--batch", "-"}, {},
                            "printf 'wait\\nactivate 1\\n' | exec \"$@\""));
  EXPECT_EQ(result.status, 3);
  std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  EXPECT_EQ(lines[0].rfind(R"({"line":1,"command":"wait","status":3,)", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind(R"({"line":2,"command":"activate","port":1,"status":3,)", 0), 0u)
      << lines[1];
  EXPECT_EQ(result.err,
            "virtual-input: line 1: com.velm.VirtualInput is not on the bus after 1 s "
            "(--timeout)\nvirtual-input: line 2: The name com.velm.VirtualInput was not provided "
            "by any .service files (org.freedesktop.DBus.Error.ServiceUnknown)\n");
}

}  // namespace
}  // namespace vi::test

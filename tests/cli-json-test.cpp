// virtual-input --json: one JSON object on a line of its own for every
// command that runs, in order, failures too, read back with json-glib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli-support.h"
#include "fixtures.h"

namespace vi::test {
namespace {

// What one line must hold; nullptr or -1: the key must be absent.
struct Expected {
  int line;
  const char *command;
  int port;
  int duration;
  int status;
  const char *answer;  // "true", "false"
  int count;
  const char *domain;  // of the error
  const char *name;    // the D-Bus error's
  const char *message;  // the start of the error's message
};

void expect_line(const std::string &text, const Expected &expected) {
  SCOPED_TRACE(text);
  OwnedJsonNode node = parse_json_object(text);
  ASSERT_TRUE(node);
  JsonObject *object = json_node_get_object(node.get());
  auto expect_int = [&](JsonObject *in, const char *key, int value) {
    if (value < 0) {
      EXPECT_FALSE(json_object_has_member(in, key)) << key;
      return;
    }
    ASSERT_TRUE(json_object_has_member(in, key)) << key;
    EXPECT_EQ(json_object_get_int_member(in, key), value) << key;
  };
  expect_int(object, "line", expected.line);
  EXPECT_STREQ(json_object_get_string_member(object, "command"), expected.command);
  expect_int(object, "port", expected.port);
  expect_int(object, "duration", expected.duration);
  expect_int(object, "status", expected.status);
  expect_int(object, "count", expected.count);
  if (expected.answer) {
    ASSERT_TRUE(json_object_has_member(object, "answer"));
    EXPECT_EQ(json_object_get_boolean_member(object, "answer"),
              std::string(expected.answer) == "true");
  } else {
    EXPECT_FALSE(json_object_has_member(object, "answer"));
  }
  if (!expected.domain) {
    EXPECT_FALSE(json_object_has_member(object, "error"));
    return;
  }
  ASSERT_TRUE(json_object_has_member(object, "error"));
  JsonObject *error = json_object_get_object_member(object, "error");
  EXPECT_STREQ(json_object_get_string_member(error, "domain"), expected.domain);
  EXPECT_TRUE(json_object_has_member(error, "code"));
  if (expected.name) {
    ASSERT_TRUE(json_object_has_member(error, "name"));
    EXPECT_STREQ(json_object_get_string_member(error, "name"), expected.name);
  } else {
    EXPECT_FALSE(json_object_has_member(error, "name"));
  }
  std::string message = json_object_get_string_member(error, "message");
  EXPECT_EQ(message.rfind(expected.message, 0), 0u) << message;
}

void expect_lines(const std::string &out, const std::vector<Expected> &expected) {
  std::vector<std::string> lines = lines_of(out);
  ASSERT_EQ(lines.size(), expected.size()) << out;
  EXPECT_EQ(out.back(), '\n');
  for (size_t i = 0; i < lines.size(); ++i)
    expect_line(lines[i], expected[i]);
}

using JsonTest = ServiceTest;

// Successes, falses, and each kind of failure: one line each, in order; the
// time-out last, as it ends the batch.
TEST_F(JsonTest, EveryCommandOfABatchHasItsLine) {
  set_fault("3", "error=com.velm.Test.Busy");
  set_fault("4", "wrong-type");
  set_fault("5", "error=org.freedesktop.DBus.Error.ServiceUnknown");
  set_fault("6", "no-reply");
  const char kBatch[] =
      "activate 1\n"
      "deactivate 2\n"
      "activate 9\n"
      "activate 3 -d 50\n"
      "deactivate 4\n"
      "activate 5\n"
      "ports\n"
      "wait\n"
      "# the call that never gets an answer ends the batch\n"
      "activate 6\n"
      "activate 7\n";
  RunResult result = run_program(
      tool_argv({"--json", "--keep-going", "--timeout", "8", "--batch", "-"}), kBatch);
  EXPECT_EQ(result.status, 5) << result.err;
  expect_lines(result.out,
               {
                   {1, "activate", 1, -1, 0, "true", -1, nullptr, nullptr, nullptr},
                   {2, "deactivate", 2, -1, 1, "false", -1, nullptr, nullptr, nullptr},
                   {3, "activate", 9, -1, 5, nullptr, -1, "g-dbus-error-quark",
                    "org.freedesktop.DBus.Error.UnknownObject", "No such object path"},
                   {4, "activate", 3, 50, 5, nullptr, -1, "g-io-error-quark",
                    "com.velm.Test.Busy", "Simulated failure"},
                   {5, "deactivate", 4, -1, 5, nullptr, -1, "g-dbus-error-quark", nullptr,
                    "The reply to Deactivate has type"},
                   {6, "activate", 5, -1, 3, nullptr, -1, "g-dbus-error-quark",
                    "org.freedesktop.DBus.Error.ServiceUnknown", "Simulated failure"},
                   {7, "ports", -1, -1, 0, nullptr, 8, nullptr, nullptr, nullptr},
                   {8, "wait", -1, -1, 0, nullptr, -1, nullptr, nullptr, nullptr},
                   {10, "activate", 6, -1, 3, nullptr, -1, "g-io-error-quark", nullptr,
                    "no answer from the bus or the service within 8 s (--timeout)"},
               });
  // Standard error says the same for the failures, after their lines.
  EXPECT_EQ(lines_of(result.err).size(), 5u) << result.err;
}

// Without the service: each command worth trying again, and wait in time.
TEST_F(JsonTest, NoServiceGivesEveryCommandItsLine) {
  ASSERT_EQ(bus().stop_simulator(), 0);  // the next test starts it again
  RunResult result = run_program(
      tool_argv({"--json", "--keep-going", "--timeout", "1", "--batch", "-"}),
      "activate 1\nports\nwait\n");
  EXPECT_EQ(result.status, 3) << result.err;
  expect_lines(result.out,
               {
                   {1, "activate", 1, -1, 3, nullptr, -1, "g-dbus-error-quark",
                    "org.freedesktop.DBus.Error.ServiceUnknown", "The name"},
                   {2, "ports", -1, -1, 3, nullptr, -1, "g-dbus-error-quark",
                    "org.freedesktop.DBus.Error.ServiceUnknown", "The name"},
                   {3, "wait", -1, -1, 3, nullptr, -1, "g-io-error-quark", nullptr,
                    "com.velm.VirtualInput is not on the bus after 1 s (--timeout)"},
               });
}

// The keys in their documented order, as one line, the command as given.
TEST_F(JsonTest, OneCommandIsOneLine) {
  const struct {
    std::vector<std::string> args;
    const char *out;
  } cases[] = {
      {{"--json", "activate", "-d", "500", "+03"},
       "{\"command\":\"activate\",\"port\":3,\"duration\":500,\"status\":0,\"answer\":true}\n"},
      {{"deactivate", "2", "--json"},
       "{\"command\":\"deactivate\",\"port\":2,\"status\":1,\"answer\":false}\n"},
      {{"--json", "ports"}, "{\"command\":\"ports\",\"status\":0,\"count\":8}\n"},
      {{"--json", "wait"}, "{\"command\":\"wait\",\"status\":0}\n"},
  };
  for (const auto &c : cases) {
    RunResult result = run_program(tool_argv(c.args));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace vi::test

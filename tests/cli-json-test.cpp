// virtual-input --json: one JSON object on a line of its own for every
// command that runs, in order, failures too, read back with json-glib;
// whatever a service's error message holds.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli-support.h"
#include "fixtures.h"
#include "hostile-peer.h"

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

// The man page's text between the first .nf and .fi after a line that begins
// with `after`, as a reader sees it: roff's \e a backslash, \- a minus.
std::string man_page_example(const std::string &after) {
  std::ifstream file(VI_TEST_CLI_MAN_PAGE);
  EXPECT_TRUE(file) << VI_TEST_CLI_MAN_PAGE;
  std::string line, text;
  bool found = false, in_example = false;
  while (std::getline(file, line)) {
    if (!found) {
      found = line.rfind(after, 0) == 0;
    } else if (!in_example) {
      in_example = line == ".nf";
    } else if (line == ".fi") {
      break;
    } else {
      for (size_t at = 0; (at = line.find('\\', at)) != std::string::npos; ++at)
        line.replace(at, 2, line[at + 1] == 'e' ? "\\" : line.substr(at + 1, 1));
      text += line + "\n";
    }
  }
  EXPECT_FALSE(text.empty()) << "no example after " << after;
  return text;
}

// The man page's jq example, run as it stands, prints what the page says
// (a false answer too).
TEST_F(JsonTest, ManPageExampleRuns) {
  if (!OwnedString{g_find_program_in_path("jq")})
    GTEST_SKIP() << "no jq here (Debian: jq)";
  if (sizeof(VI_TEST_EMULATOR) > 1)
    GTEST_SKIP() << "the example runs the tool from PATH, which needs no emulator";
  std::string example = man_page_example("A program that reads the answers");
  RunResult result = run_program(
      {"env", std::string("PATH=") + VI_TEST_CLI_DIR + ":" + g_getenv("PATH"), "sh", "-c", example});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, man_page_example("which prints, against the simulator")) << example;
}

// What a hostile service's error message holds, and how standard error
// shows it.
struct HostileMessage {
  const char *name;
  std::string message;
  const char *shown;
};

std::ostream &operator<<(std::ostream &out, const HostileMessage &c) { return out << c.name; }

std::string every_control_character() {
  std::string text;
  for (char c = 0x01; c < 0x20; ++c)
    text += c;
  return text + "\x7f";
}

const HostileMessage kHostileMessages[] = {
    {"every_control_character", every_control_character(),
     "\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t\\n\\x0B\\x0C\\r\\x0E\\x0F\\x10\\x11\\x12\\x13"
     "\\x14\\x15\\x16\\x17\\x18\\x19\\x1A\\x1B\\x1C\\x1D\\x1E\\x1F\\x7F"},
    {"unit_separator", "a\x1f" "b", "a\\x1Fb"},
    {"forged_line", "first\nvirtual-input: forged second line \x1b]0;owned\x07\x1b[2J",
     "first\\nvirtual-input: forged second line \\x1B]0;owned\\x07\\x1B[2J"},
    // NEL and CSI of C1, the line and paragraph separators, a right-to-left
    // override.
    {"c1_and_separators", "\xc2\x85 \xc2\x9b \xe2\x80\xa8 \xe2\x80\xa9 \xe2\x80\xae",
     "\\u0085 \\u009B \\u2028 \\u2029 \\u202E"},
    {"backslash_and_quotes", "a\\b 'c' \"d\"", "a\\\\b 'c' \"d\""},
    {"printable", "caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
};

// Whether `line` (UTF-8) holds nothing that a terminal would act on or a
// log take for a line's end: no control character, no line or paragraph
// separator, no format character.
bool shows_as_text(const std::string &line) {
  for (const char *p = line.c_str(); *p; p = g_utf8_next_char(p)) {
    switch (g_unichar_type(g_utf8_get_char(p))) {
      case G_UNICODE_CONTROL:
      case G_UNICODE_FORMAT:
      case G_UNICODE_LINE_SEPARATOR:
      case G_UNICODE_PARAGRAPH_SEPARATOR:
        return false;
      default:
        break;
    }
  }
  return true;
}

class HostileMessageTest : public ServiceTest,
                           public ::testing::WithParamInterface<HostileMessage> {};

// JSON keeps the message as it was sent, and every line parses; standard
// error has one line, escaped as the tool quotes arguments.
TEST_P(HostileMessageTest, IsOneLineEverywhere) {
  const HostileMessage &c = GetParam();
  ASSERT_EQ(bus().stop_simulator(), 0);  // the next test starts it again
  HostilePeer peer(bus().address());
  peer.set_error("com.velm.Test.Hostile", c.message);
  RunResult result = run_program(
      tool_argv({"--json", "--keep-going", "--batch", "-"}, {"LC_ALL=C.UTF-8"}),
      "activate 1\nports\n");
  EXPECT_EQ(result.status, 5) << result.err;
  std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  for (const std::string &line : lines) {
    EXPECT_TRUE(shows_as_text(line)) << line;
    OwnedJsonNode node = parse_json_object(line);
    ASSERT_TRUE(node);
    JsonObject *error = json_object_get_object_member(json_node_get_object(node.get()), "error");
    ASSERT_TRUE(error) << line;
    EXPECT_STREQ(json_object_get_string_member(error, "name"), "com.velm.Test.Hostile");
    EXPECT_EQ(json_object_get_string_member(error, "message"), c.message) << line;
  }
  EXPECT_EQ(result.err, std::string("virtual-input: line 1: ") + c.shown +
                            " (com.velm.Test.Hostile)\nvirtual-input: line 2: " + c.shown +
                            " (com.velm.Test.Hostile)\n");
}

INSTANTIATE_TEST_SUITE_P(Messages, HostileMessageTest, ::testing::ValuesIn(kHostileMessages),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vi::test

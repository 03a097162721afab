// The virtual-input tool against the simulator: output, exit status, and
// bad input refused before anything reaches the bus.
#include <gtest/gtest.h>

#include <regex>

#include "run-program.h"
#include "test-bus.h"

namespace vi::test {
namespace {

struct CliCase {
  const char *name;
  std::vector<std::string> args;
  int status;
  const char *out;           // all of standard output
  const char *err;           // a regular expression for all of standard error
  bool reaches_service;      // whether a request gets to the simulator
  const char *fault_target = nullptr;  // a fault to set first, if any
  const char *fault = nullptr;
};

std::ostream &operator<<(std::ostream &out, const CliCase &c) { return out << c.name; }

const CliCase kCases[] = {
    // Answers from the service.
    {"ports", {"ports"}, 0, "8\n", "", true},
    {"activate", {"activate", "3"}, 0, "true\n", "", true},
    {"activate_timed", {"activate", "3", "--duration", "500"}, 0, "true\n", "", true},
    {"activate_timed_short", {"activate", "3", "-d", "0"}, 0, "true\n", "", true},
    {"activate_timed_max", {"activate", "--duration=4294967295", "3"}, 0, "true\n", "", true},
    {"deactivate_inactive", {"deactivate", "3"}, 1, "false\n", "", true},
    {"answers_false", {"activate", "3"}, 1, "false\n", "", true, "3", "reply=(false,)"},
    // Calls that fail: exit 3, the message, and a service error's name.
    {"unknown_port", {"activate", "8"}, 3, "",
     "^virtual-input: No such object path '/com/velm/VirtualInput/Port/8' "
     "\\(org\\.freedesktop\\.DBus\\.Error\\.UnknownObject\\)\n$",
     true},
    {"service_error", {"deactivate", "3"}, 3, "",
     "^virtual-input: Simulated failure \\(com\\.velm\\.Test\\.Busy\\)\n$", true, "3",
     "error=com.velm.Test.Busy"},
    {"count_error", {"ports"}, 3, "", "^virtual-input: .*\\(com\\.velm\\.Test\\.Busy\\)\n$", true,
     "count", "error=com.velm.Test.Busy"},
    {"wrong_type", {"activate", "3"}, 3, "", "^virtual-input: The reply to Activate has type .*\n$",
     true, "3", "wrong-type"},
    {"negative_port", {"activate", "-1"}, 3, "", "^virtual-input: Port -1 has no valid object path.*\n$",
     false},
    {"negative_port_after_dashes", {"deactivate", "--", "-7"}, 3, "", "^virtual-input: Port -7 .*\n$",
     false},
    // Bad input: exit 2, one line, nothing sent.
    {"port_not_a_number", {"activate", "three"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not 'three'\n$", false},
    {"port_hex", {"deactivate", "0x3"}, 2, "", "^virtual-input: PORT must be a decimal integer.*\n$",
     false},
    {"port_empty", {"activate", ""}, 2, "", "^virtual-input: PORT must be a decimal integer.*\n$",
     false},
    {"port_too_big", {"activate", "2147483648"}, 2, "",
     "^virtual-input: PORT must be from -2147483648 to 2147483647, not '2147483648'\n$", false},
    {"port_too_small", {"activate", "-2147483649"}, 2, "", "^virtual-input: PORT must be from .*\n$",
     false},
    {"port_huge", {"activate", "99999999999999999999999"}, 2, "",
     "^virtual-input: PORT must be from .*\n$", false},
    {"ms_not_a_number", {"activate", "3", "--duration", "soon"}, 2, "",
     "^virtual-input: MS must be a decimal integer, not 'soon'\n$", false},
    {"ms_negative", {"activate", "3", "--duration", "-1"}, 2, "",
     "^virtual-input: MS must be from 0 to 4294967295, not '-1'\n$", false},
    {"ms_too_big", {"activate", "3", "--duration=4294967296"}, 2, "",
     "^virtual-input: MS must be from 0 to 4294967295, not '4294967296'\n$", false},
    {"ms_missing", {"activate", "3", "--duration"}, 2, "", "^virtual-input: activate: .*\n$", false},
    {"unknown_command", {"blink", "3"}, 2, "", "^virtual-input: unknown command 'blink'.*\n$", false},
    {"no_command", {}, 2, "", "^virtual-input: missing command.*\n$", false},
    {"unknown_option", {"activate", "3", "--force"}, 2, "",
     "^virtual-input: activate: unknown option '--force'\n$", false},
    {"unknown_top_option", {"--force", "ports"}, 2, "", "^virtual-input: .*--force\n$", false},
    {"duration_on_deactivate", {"deactivate", "3", "--duration", "5"}, 2, "",
     "^virtual-input: deactivate: unknown option '--duration'\n$", false},
    {"missing_port", {"deactivate"}, 2, "", "^virtual-input: deactivate: missing PORT\n$", false},
    {"extra_port", {"activate", "3", "4"}, 2, "",
     "^virtual-input: activate: unexpected argument '4'\n$", false},
    {"extra_to_ports", {"ports", "all"}, 2, "", "^virtual-input: ports: unexpected argument 'all'\n$",
     false},
};

class CliTest : public ServiceTest, public ::testing::WithParamInterface<CliCase> {};

TEST_P(CliTest, Behaves) {
  const CliCase &c = GetParam();
  if (c.fault)
    set_fault(c.fault_target, c.fault);
  std::vector<std::string> argv = TestBus::program(VI_TEST_CLI);
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  RunResult result = run_program(argv);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, c.out);
  EXPECT_TRUE(std::regex_search(result.err, std::regex(c.err))) << "stderr: " << result.err;
  EXPECT_EQ(!bus().take_requests().empty(), c.reaches_service);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTest, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using CliHelpTest = ServiceTest;

TEST_F(CliHelpTest, HelpAndVersion) {
  const struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"--help"}, "deactivate PORT"},
      {{"activate", "--help"}, "--duration=MS"},
      {{"deactivate", "--help"}, "virtual-input deactivate"},
      {{"ports", "-h"}, "virtual-input ports"},
      {{"--version"}, "virtual-input 1."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = TestBus::program(VI_TEST_CLI);
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult result = run_program(argv);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(c.text), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(bus().take_requests().empty());
}

TEST_F(CliHelpTest, TimedActivationEndsByItself) {
  auto tool = [](std::initializer_list<std::string> args) {
    std::vector<std::string> argv = TestBus::program(VI_TEST_CLI);
    argv.insert(argv.end(), args);
    return run_program(argv);
  };
  gint64 start = g_get_monotonic_time();
  RunResult result = tool({"activate", "4", "--duration", "30"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(bus().wait_until_inactive(4));
  EXPECT_GE(g_get_monotonic_time() - start, 30 * G_TIME_SPAN_MILLISECOND);
  result = tool({"deactivate", "4"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "false\n");
}

}  // namespace
}  // namespace vi::test

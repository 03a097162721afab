// The simulator itself: options, fault modes, introspection and --private.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>

#include "library-calls.h"
#include "child-process.h"
#include "simulator-names.h"
#include "fixtures.h"

namespace vi::test {
namespace {

std::vector<std::string> simulator(std::initializer_list<std::string> args) {
  std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
  argv.insert(argv.end(), args);
  return argv;
}

using SimulatorTest = ServiceTest;

// Faults that are refused, on the command line and through the control interface.
const struct BadFault {
  const char *target, *fault;
} kBadFaults[] = {
    {"3", "melt"},
    {"x", "error"},
    {"3", "delay=soon"},
    {"3", "reply=true"},  // not a tuple
    {"3", "error=not a name"},
    // D-Bus carries no maybe types: such a reply could never be sent.
    {"3", "reply=(just true,)"},
    {"3", "reply=(@mb nothing,)"},
    {"count", "reply=(<just uint32 5>,)"},
    {"3", "reply=([<@mi nothing>],)"},
};

TEST_F(SimulatorTest, RefusesBadUsageWithStatus2) {
  std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--ports", "-1"},
      {"--ports", "many"},
      {"--ports", "4294967296"},
      {"--fault", "3"},
      {"stray-argument"},
      {"--private"},
  };
  for (const BadFault &bad : kBadFaults)
    cases.push_back({"--fault", std::string(bad.target) + ":" + bad.fault});
  for (const auto &args : cases) {
    std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
    argv.insert(argv.end(), args.begin(), args.end());
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    RunResult result = run_program(argv);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("virtual-input-simulator: "), std::string::npos) << result.err;
  }
}

TEST_F(SimulatorTest, SetFaultRefusesWhatTheCommandLineRefuses) {
  for (const BadFault &bad : kBadFaults) {
    SCOPED_TRACE(std::string(bad.target) + ":" + bad.fault);
    ErrorSlot error;
    OwnedVariant reply{g_dbus_connection_call_sync(
        bus().inspector(), names::kBusName, names::kControlPath, names::kControlInterface,
        names::kSetFault, g_variant_new("(ss)", bad.target, bad.fault), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
    EXPECT_FALSE(reply);
    ASSERT_TRUE(error);
    OwnedString remote{g_dbus_error_get_remote_error(error.get())};
    EXPECT_STREQ(remote.get(), names::kInvalidArgsError);
  }
  // Nothing was set: the port answers as ever.
  gboolean answer = FALSE;
  EXPECT_TRUE(virtual_input_port_activate(3, &answer, nullptr));
  EXPECT_TRUE(answer);
}

TEST_F(SimulatorTest, StopsCleanlyOnSigtermAndSigint) {
  for (int signal : {SIGTERM, SIGINT}) {
    if (!bus().simulator())
      bus().start_simulator();
    auto simulator = bus().release_simulator();
    EXPECT_EQ(simulator->stop(signal), 0) << "signal " << signal;
  }
}

TEST_F(SimulatorTest, TakesFaultsAndPortsFromTheCommandLine) {
  EXPECT_EQ(bus().stop_simulator(), 0);
  bus().start_simulator({"--ports", "3", "--fault", "1:error=com.velm.Test.Error",
                         "--fault", "count:wrong-type"});
  ErrorSlot error;
  EXPECT_FALSE(virtual_input_port_activate(1, nullptr, error.out()));
  ASSERT_TRUE(error);
  OwnedString remote{g_dbus_error_get_remote_error(error.get())};
  EXPECT_STREQ(remote.get(), "com.velm.Test.Error");

  EXPECT_TRUE(virtual_input_port_activate(2, nullptr, nullptr));
  EXPECT_FALSE(virtual_input_port_activate(3, nullptr, nullptr));  // past the 3 ports
  ErrorSlot count_error;
  EXPECT_FALSE(virtual_input_number_of_ports(nullptr, count_error.out()));
  EXPECT_TRUE(g_error_matches(count_error.get(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE));
  EXPECT_EQ(bus().stop_simulator(), 0);
}

TEST_F(SimulatorTest, DelaysTheReply) {
  set_fault("4", "delay=100");
  gint64 start = g_get_monotonic_time();
  gboolean answer = FALSE;
  EXPECT_TRUE(virtual_input_port_activate(4, &answer, nullptr));
  EXPECT_GE(g_get_monotonic_time() - start, 100 * G_TIME_SPAN_MILLISECOND);
  EXPECT_TRUE(answer);
  EXPECT_TRUE(bus().is_active(4));  // the port's state changed when the request came
  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].answer, "true after 100 ms");
}

TEST_F(SimulatorTest, NeverRepliesWithNoReply) {
  set_fault("4", "no-reply");
  ErrorSlot error;
  OwnedVariant reply{g_dbus_connection_call_sync(
      bus().inspector(), "com.velm.VirtualInput", "/com/velm/VirtualInput/Port/4",
      "com.velm.VirtualInput.Port", "Activate", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 300,
      nullptr, error.out())};
  EXPECT_FALSE(reply);
  EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT));
}

TEST_F(SimulatorTest, ExitsInTheMiddleOfACall) {
  set_fault("4", "exit");
  expect_call_fails(kPortFunctions[0], 4, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
  EXPECT_EQ(bus().release_simulator()->wait(), 3);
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

TEST_F(SimulatorTest, LogsEachRequestAndEachTimedEnd) {
  Child *log = bus().simulator();
  size_t before = log->mark();
  ASSERT_TRUE(virtual_input_port_activate_duration(2, 20, nullptr, nullptr));
  EXPECT_TRUE(log->wait_for_line("port 2: ActivateWithDuration 20 ms -> true", before));
  EXPECT_TRUE(log->wait_for_line("port 2: activation ended after 20 ms", before));
  before = log->mark();
  ASSERT_TRUE(virtual_input_number_of_ports(nullptr, nullptr));
  EXPECT_TRUE(log->wait_for_line("count: Get MaxPorts -> 8", before));
}

// How the simulator ends, and what it prints on the way.
struct ExitCase {
  const char *name;
  std::vector<std::string> args;  // "@BUS@" stands for the tests' bus address
  int signal;          // sent once the command has printed "ready"; 0 for none
  int status;
  const char *out;     // a regular expression for standard output
  const char *err;     // and for standard error (not read when a signal is sent)
  const char *input = nullptr;  // the simulator's standard input, if any
};

std::ostream &operator<<(std::ostream &out, const ExitCase &c) { return out << c.name; }

// A command that waits for a signal and tells by its status which came. Its
// sleep holds none of the test's pipes: should it outlive the test, nothing
// waits for it.
constexpr char kTrapsSignals[] =
    "trap 'kill $!; exit 64' TERM; trap 'kill $!; exit 65' INT; trap 'kill $!; exit 66' HUP; "
    "sleep 600 >/dev/null 2>&1 & echo ready $$ $DBUS_SYSTEM_BUS_ADDRESS; wait";
constexpr char kActivateOne[] =
    "gdbus call --system --timeout 20 --dest com.velm.VirtualInput "
    "--object-path /com/velm/VirtualInput/Port/1 --method com.velm.VirtualInput.Port.Activate";
// Stops the bus daemon under the simulator, and waits until it is gone.
constexpr char kStopsTheBus[] =
    "bus='--system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus'; "
    "pid=$(gdbus call $bus --method org.freedesktop.DBus.GetConnectionUnixProcessID "
    "org.freedesktop.DBus | sed -E 's/.* ([0-9]+).*/\\1/'); kill $pid; "
    "while gdbus call $bus --method org.freedesktop.DBus.GetId >/dev/null 2>&1; do :; done";
constexpr char kIsServed[] =
    "gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
    "--method org.freedesktop.DBus.NameHasOwner com.velm.VirtualInput";

const ExitCase kExitCases[] = {
    {"command_status", {"--private", "--", "sh", "-c", "exit 7"}, 0, 7,
     "^\\[simulator\\] serving com.velm.VirtualInput with 8 ports\n$", "^$"},
    {"command_killed", {"--private", "--", "sh", "-c", "kill -KILL $$"}, 0, 128 + SIGKILL, "", "^$"},
    {"command_missing", {"--private", "--", "/nonexistent/command"}, 0, 127, "",
     "^virtual-input-simulator: cannot run /nonexistent/command: .*\n$"},
    // The command reads what the simulator was given, as a shell's command would.
    {"command_reads_input", {"--private", "--", "sh", "-c", "read line && echo \"read: $line\""}, 0,
     0, "\nread: from the user\n$", "^$", "from the user\n"},
    {"command_empty", {"--private", "--", ""}, 0, 127, "",
     "^virtual-input-simulator: cannot run '': no command name\n$"},
    {"sigterm_passed_on", {"--private", "--", "sh", "-c", kTrapsSignals}, SIGTERM, 64, "ready", ""},
    {"sigint_passed_on", {"--private", "--", "sh", "-c", kTrapsSignals}, SIGINT, 65, "ready", ""},
    {"sighup_passed_on", {"--private", "--", "sh", "-c", kTrapsSignals}, SIGHUP, 66, "ready", ""},
    // Killed outright, the simulator takes the command with it (and the bus).
    {"killed", {"--private", "--", "sh", "-c", kTrapsSignals}, SIGKILL, 128 + SIGKILL, "ready", ""},
    {"bus_lost", {"--private", "--", "sh", "-c", kStopsTheBus}, 0, 1, "",
     "^virtual-input-simulator: lost the bus\n$"},
    {"quiet", {"--quiet", "--private", "--", "sh", "-c", kActivateOne}, 0, 0, "^\\(true,\\)\n$",
     "^$"},
    {"exit_fault_leaves_the_bus",
     {"--private", "--fault", "1:exit", "--", "sh", "-c",
      std::string(kActivateOne) + "; " + kIsServed + "; exit 5"},
     0, 5, "Activate -> no reply, leaving the bus\n\\(false,\\)\n$",
     "org.freedesktop.DBus.Error.NoReply"},
    {"name_taken", {"--address", "@BUS@"}, 0, 1, "^$",
     "^virtual-input-simulator: cannot serve: com.velm.VirtualInput is already owned on this "
     "bus\n$"},
};

// Waits until process `pid` has ended (a zombie counts: its parent is gone).
bool wait_until_gone(int pid) {
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  gint64 deadline = g_get_monotonic_time() + kWaitMs * G_TIME_SPAN_MILLISECOND;
  while (g_get_monotonic_time() < deadline) {
    gchar *text = nullptr;
    if (!g_file_get_contents(stat.c_str(), &text, nullptr, nullptr))
      return true;
    OwnedString owned{text};
    const char *state = std::strrchr(text, ')');
    if (state && state[1] == ' ' && state[2] == 'Z')
      return true;
    g_usleep(10 * G_TIME_SPAN_MILLISECOND);  // paces the polls; the deadline decides
  }
  return false;
}

// Removes the directory of a private bus, given its socket.
void remove_bus_directory(const char *socket) {
  OwnedString directory{g_path_get_dirname(socket)};
  OwnedString config{g_build_filename(directory.get(), "bus.conf", nullptr)};
  g_unlink(socket);
  g_unlink(config.get());
  EXPECT_EQ(g_rmdir(directory.get()), 0) << directory.get();
}

class SimulatorExitTest : public ServiceTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SimulatorExitTest, EndsWithItsStatus) {
  const ExitCase &c = GetParam();
  std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
  for (const std::string &arg : c.args)
    argv.push_back(arg == "@BUS@" ? bus().address() : arg);
  RunResult result;
  if (c.signal) {
    Child child(argv);
    ASSERT_TRUE(child.wait_for_line("ready", 0));
    g_subprocess_send_signal(child.process(), c.signal);
    result.status = child.wait();
    result.out = child.output();
    // The command is gone too, whatever became of the simulator.
    size_t ready = result.out.find("ready ");
    ASSERT_NE(ready, std::string::npos) << result.out;
    int command = 0;
    char socket[4096] = "";
    ASSERT_EQ(std::sscanf(result.out.c_str() + ready, "ready %d unix:path=%4095[^,\n]", &command,
                          socket),
              2)
        << result.out;
    EXPECT_TRUE(wait_until_gone(command)) << "the command outlived the simulator";
    if (c.signal == SIGKILL)  // what a killed simulator cannot remove
      remove_bus_directory(socket);
  } else {
    result = run_program(argv, c.input);
  }
  EXPECT_EQ(result.status, c.status);
  EXPECT_TRUE(std::regex_search(result.out, std::regex(c.out))) << "stdout: " << result.out;
  if (!c.signal) {
    EXPECT_TRUE(std::regex_search(result.err, std::regex(c.err))) << "stderr: " << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimulatorExitTest, ::testing::ValuesIn(kExitCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(SimulatorTest, PrivateLeavesNothingWhenStoppedWhileStarting) {
  // SIGTERM at any moment of the start-up, early or late: the simulator may
  // die before it has made anything, or clean up after itself, but it leaves
  // no directory behind. Its temporary directory goes into one of ours.
  OwnedString ours{g_dir_make_tmp("virtual-input-test-XXXXXX", nullptr)};
  ASSERT_TRUE(ours);
  ScopedEnv tmpdir("TMPDIR", ours.get());
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    Child child(simulator({"--private", "--", "true"}));
    g_usleep((i % 10) * G_TIME_SPAN_MILLISECOND);  // spreads the signal over the start-up
    g_subprocess_send_signal(child.process(), SIGTERM);
    int status = child.wait();
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
  }
  OwnedDir left{g_dir_open(ours.get(), 0, nullptr)};
  ASSERT_TRUE(left);
  const char *name = g_dir_read_name(left.get());
  EXPECT_EQ(name, nullptr) << "left behind: " << name;
  if (!name) {
    EXPECT_EQ(g_rmdir(ours.get()), 0);
  }
}

// One rule for numbers on the command lines of the tool and of the
// simulator: an optional sign, then decimal digits, leading zeros too.
struct NumberForm {
  const char *name;
  const char *text;
  int value;  // -1: refused
};

std::ostream &operator<<(std::ostream &out, const NumberForm &form) { return out << form.name; }

const NumberForm kNumberForms[] = {
    {"plain", "5", 5},        {"plus", "+5", 5},        {"leading_zero", "05", 5},
    {"minus_zero", "-0", 0},  {"space_before", " 5", -1}, {"space_after", "5 ", -1},
    {"vertical_tab_before", "\v5", -1}, {"sign_alone", "-", -1},
    {"hex", "0x5", -1},       {"exponent", "5e0", -1},  {"two_signs", "++5", -1},
    {"empty", "", -1},
};

class NumberFormTest : public ServiceTest, public ::testing::WithParamInterface<NumberForm> {};

TEST_P(NumberFormTest, MeansTheSameToTheToolAndTheSimulator) {
  const NumberForm &form = GetParam();
  // The simulator's port count, read back by the tool on the private bus.
  std::vector<std::string> argv = simulator({"--ports", form.text, "--private", "--"});
  for (const std::string &arg : program_argv(VI_TEST_CLI))
    argv.push_back(arg);
  argv.push_back("ports");
  RunResult served = run_program(argv);
  // The tool's port, as it reaches the service; after "--", where "-0" is
  // an operand, not an option.
  std::vector<std::string> tool = program_argv(VI_TEST_CLI);
  tool.insert(tool.end(), {"deactivate", "--", form.text});
  RunResult sent = run_program(tool);
  auto requests = bus().take_requests();
  if (form.value < 0) {
    EXPECT_EQ(served.status, 2) << served.out << served.err;
    EXPECT_EQ(sent.status, 2) << sent.out << sent.err;
    EXPECT_TRUE(requests.empty());
    return;
  }
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_NE(served.out.find("\n" + std::to_string(form.value) + "\n"), std::string::npos)
      << served.out;
  EXPECT_EQ(sent.status, 1) << sent.err;  // the port was not active
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, std::string(names::kPortBasePath) + "/" + std::to_string(form.value));
}

INSTANTIATE_TEST_SUITE_P(Forms, NumberFormTest, ::testing::ValuesIn(kNumberForms),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(SimulatorTest, PrivateRunsTheCommandOnABusOfItsOwn) {
  // The command reaches the service through the system-bus address it is given.
  RunResult result = run_program(simulator(
      {"--private", "--ports", "2", "--", "sh", "-c",
       "gdbus call --system --dest com.velm.VirtualInput --object-path "
       "/com/velm/VirtualInput/Port/1 --method com.velm.VirtualInput.Port.Activate && exit 7"}));
  EXPECT_EQ(result.status, 7) << result.err;
  EXPECT_NE(result.out.find("port 1: Activate -> true"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("(true,)"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST_F(SimulatorTest, PrivateRunsTheDemo) {
  std::vector<std::string> argv = simulator({"--private", "--"});
  for (const std::string &arg : program_argv(VI_TEST_DEMO))
    argv.push_back(arg);
  RunResult result = run_program(argv);
  EXPECT_EQ(result.status, 0) << result.err;
  for (const char *line : {"[simulator] port 1: ActivateWithDuration 250 ms -> true",
                           "deactivate port 0 again:                 service answered false",
                           "activate port 8 (past the last):         failed: No such object path "
                           "'/com/velm/VirtualInput/Port/8' [org.freedesktop.DBus.Error.UnknownObject]"})
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\nin:\n" << result.out;
}

TEST_F(SimulatorTest, PrivateRunsTheShellSession) {
  if (!std::string(VI_TEST_EMULATOR).empty())
    GTEST_SKIP() << "the session runs the tool from PATH, which needs no emulator";
  std::string path = std::string(VI_TEST_CLI_DIR) + ":" + g_getenv("PATH");
  ScopedEnv with_tool("PATH", path.c_str());
  RunResult result = run_program(simulator({"--private", "--", VI_TEST_SHELL_SESSION}));
  EXPECT_EQ(result.status, 0) << result.err;
  // Only what does not depend on the session's pace: it waits for a timed
  // end for the reader's sake, and a loaded machine may be slower.
  for (const char *line : {"$ virtual-input deactivate 2\n[simulator] port 2: Deactivate -> true\n"
                           "true\n(exit status 0)",
                           "$ virtual-input activate three\n(exit status 2)"})
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\nin:\n" << result.out;
}

}  // namespace
}  // namespace vi::test

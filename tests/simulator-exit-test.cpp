// How the simulator ends: its status, what it prints on the way, and what it
// leaves behind.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "simulator-support.h"

namespace vi::test {
namespace {

TEST_F(SimulatorTest, StopsCleanlyOnSigtermAndSigint) {
  for (int signal : {SIGTERM, SIGINT}) {
    if (!bus().simulator())
      bus().start_simulator();
    auto simulator = bus().release_simulator();
    EXPECT_EQ(simulator->stop(signal), 0) << "signal " << signal;
  }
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

// A command that waits for a signal and tells by its status which came; it
// prints its pid and its sleep's. The sleep holds none of the test's pipes:
// should it outlive the test, nothing waits for it (and the test ends it).
// Ready only once the sleep runs: until it has replaced the shell's fork, a
// signal meets the shell's traps there and is lost (under load, every SIGTERM
// of the run came in that moment, and the sleep ran on).
constexpr char kTrapsSignals[] =
    "trap 'kill $!; exit 64' TERM; trap 'kill $!; exit 65' INT; trap 'kill $!; exit 66' HUP; "
    "sleep 600 >/dev/null 2>&1 & until [ \"$(cat /proc/$!/comm)\" = sleep ]; do :; done; "
    "echo ready $$ $! $DBUS_SYSTEM_BUS_ADDRESS; wait";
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
    int command = 0, sleep = 0;
    char socket[4096] = "";
    ASSERT_EQ(std::sscanf(result.out.c_str() + ready, "ready %d %d unix:path=%4095[^,\n]",
                          &command, &sleep, socket),
              3)
        << result.out;
    EXPECT_TRUE(wait_until_gone(command)) << "the command outlived the simulator";
    // And what it started in the background.
    if (!wait_until_gone(sleep)) {
      ADD_FAILURE() << "the command's sleep outlived the simulator";
      kill(sleep, SIGKILL);
    }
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


}  // namespace
}  // namespace vi::test

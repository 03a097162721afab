// --private: the command on a bus of its own, signals passed on to it, the
// bus dropping the simulator, and nothing left behind.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "bus-daemon.h"
#include "simulator-support.h"

namespace vi::test {
namespace {

// A directory of the test's own as TMPDIR, where --private makes its
// directory; on the way out it must be empty.
class OwnTmpdir {
 public:
  OwnTmpdir()
      : path_(g_dir_make_tmp("virtual-input-test-XXXXXX", nullptr)),
        tmpdir_("TMPDIR", path_ ? path_.get() : "/nonexistent") {
    EXPECT_TRUE(path_);
  }
  ~OwnTmpdir() {
    OwnedDir left{g_dir_open(path_.get(), 0, nullptr)};
    const char *name = left ? g_dir_read_name(left.get()) : nullptr;
    EXPECT_EQ(name, nullptr) << "left behind: " << name;
    if (left && !name) {
      EXPECT_EQ(g_rmdir(path_.get()), 0);
    }
  }

 private:
  OwnedString path_;
  ScopedEnv tmpdir_;
};

TEST_F(SimulatorTest, PrivateLeavesNothingWhenStoppedWhileStarting) {
  // A signal at any moment of the start-up, early or late: the simulator may
  // die before it has made anything, or clean up after itself, but it leaves
  // no directory behind.
  OwnTmpdir tmpdir;
  const int kSignals[] = {SIGTERM, SIGHUP, SIGUSR1, SIGALRM};
  for (int i = 0; i < 40; ++i) {
    int signal = kSignals[i % 4];
    SCOPED_TRACE(std::to_string(i) + ": signal " + std::to_string(signal));
    Child child(simulator({"--private", "--", "true"}));
    g_usleep((i % 10) * G_TIME_SPAN_MILLISECOND);  // spreads the signal over the start-up
    g_subprocess_send_signal(child.process(), signal);
    int status = child.wait();
    EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
  }
}

// The command that --private runs for a signal: it tells its own process
// and the bus daemon's, then waits as a program that does not handle
// signals (without a core dump, for those that would make one).
constexpr char kWaitsForASignal[] =
    "daemon=$(gdbus call --system --dest org.freedesktop.DBus --object-path "
    "/org/freedesktop/DBus --method org.freedesktop.DBus.GetConnectionUnixProcessID "
    "org.freedesktop.DBus | sed -E 's/.* ([0-9]+).*/\\1/'); "
    "echo ready $$ $daemon; ulimit -c 0; exec sleep 600";

struct SignalCase {
  std::string name;
  int signal;
};

std::ostream &operator<<(std::ostream &out, const SignalCase &c) { return out << c.name; }

// Every signal whose default ends a process, but SIGKILL, SIGPIPE and those
// of a crash (the man page names them).
std::vector<SignalCase> ending_signals() {
  std::vector<SignalCase> cases;
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                     SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR})
    cases.push_back({sigabbrev_np(signal), signal});
  cases.push_back({"RTMIN", SIGRTMIN});
  cases.push_back({"RTMAX", SIGRTMAX});
  return cases;
}

bool under_valgrind() {
#if __has_include(<valgrind/valgrind.h>)
  return RUNNING_ON_VALGRIND;
#else
  return false;
#endif
}

class PrivateSignalTest : public ServiceTest, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // Starts --private with kWaitsForASignal; the pids of the command and of
  // the bus daemon once it is ready.
  void start(std::unique_ptr<Child> *child, int *command, int *daemon) {
    *child = std::make_unique<Child>(simulator({"--private", "--", "sh", "-c", kWaitsForASignal}));
    ASSERT_TRUE((*child)->wait_for_line("ready", 0));
    std::string out = (*child)->output();
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("ready"), "ready %d %d", command, daemon), 2)
        << out;
  }
};

TEST_P(PrivateSignalTest, PassesItOnAndCleansUp) {
  if (GetParam().signal == SIGRTMAX && (under_valgrind() || !std::string(VI_TEST_EMULATOR).empty()))
    GTEST_SKIP() << "valgrind and qemu's user mode keep the last real-time signal for themselves";
  OwnTmpdir tmpdir;
  std::unique_ptr<Child> child;
  int command = 0, daemon = 0;
  ASSERT_NO_FATAL_FAILURE(start(&child, &command, &daemon));
  g_subprocess_send_signal(child->process(), GetParam().signal);
  // The command died of it, and so the simulator ended with its status,
  // having stopped the bus daemon and removed the directory.
  EXPECT_EQ(child->wait(), 128 + GetParam().signal);
  EXPECT_TRUE(wait_until_gone(command));
  EXPECT_TRUE(wait_until_gone(daemon));
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, PrivateSignalTest, ::testing::ValuesIn(ending_signals()),
                         [](const auto &param_info) { return param_info.param.name; });

// Whether process `pid` ignores SIGPIPE, which the simulator does as it
// starts: its own code runs.
bool ignores_sigpipe(int pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  char *text = nullptr;
  if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr))
    return false;
  OwnedString status{text};
  const char *line = std::strstr(status.get(), "\nSigIgn:");
  return line && (g_ascii_strtoull(line + std::strlen("\nSigIgn:"), nullptr, 16) &
                  (1ull << (SIGPIPE - 1))) != 0;
}

TEST_F(SimulatorTest, PrivateEndsWith128PlusASignalAtAnyMomentOfItsStart) {
  // Once the simulator runs its own code, a signal that it passes on ends it
  // with 128 + the signal, after its clean-up, at whatever moment it comes:
  // while it reads its options (a long reply body takes milliseconds), makes
  // its bus or starts the command. Before that, the kernel ends it: no
  // program has a say before its first instruction; so each signal goes
  // once the simulator is seen to ignore SIGPIPE, as it does first of all
  // (env gives it SIGPIPE as by default, whatever the test's is). The
  // moments go over the first 6 ms, in steps of a quarter of one.
  if (under_valgrind() || !std::string(VI_TEST_EMULATOR).empty())
    GTEST_SKIP() << "under valgrind and qemu the process seen is not the simulator's own";
  OwnTmpdir tmpdir;
  std::string numbers = "1";
  for (int i = 1; i < 20000; ++i)
    numbers += ",1";
  const std::string long_body = "([" + numbers + "],)";
  const std::vector<std::vector<std::string>> kStarts = {
      {"--quiet"}, {"--quiet", "--fault", "3:reply=" + long_body}};
  const int kSignals[] = {SIGHUP, SIGUSR1};
  for (size_t start = 0; start < kStarts.size(); ++start) {
    for (int moment = 0; moment <= 24; ++moment) {
      int signal = kSignals[moment % 2];
      SCOPED_TRACE("start " + std::to_string(start) + ", " + std::to_string(moment * 250) +
                   " us in, signal " + std::to_string(signal));
      std::vector<std::string> argv = {"env", "--default-signal=PIPE"};
      for (const std::string &arg : program_argv(VI_TEST_SIMULATOR))
        argv.push_back(arg);
      argv.insert(argv.end(), kStarts[start].begin(), kStarts[start].end());
      for (const char *arg : {"--private", "--", "sleep", "600"})
        argv.push_back(arg);
      Child child(argv);
      int pid = std::atoi(g_subprocess_get_identifier(child.process()));
      gint64 deadline = g_get_monotonic_time() + kWaitMs * G_TIME_SPAN_MILLISECOND;
      while (!ignores_sigpipe(pid) && g_get_monotonic_time() < deadline)
        g_usleep(20);
      ASSERT_TRUE(ignores_sigpipe(pid)) << "the simulator never started";
      g_usleep(moment * 250);
      g_subprocess_send_signal(child.process(), signal);
      ASSERT_TRUE(wait_for_exit(child.process(), kWaitMs));
      EXPECT_TRUE(g_subprocess_get_if_exited(child.process())) << "ended by the signal itself";
      EXPECT_EQ(child.wait(), 128 + signal);
    }
  }
}

TEST_F(SimulatorTest, PrivateNeitherEndsByNorPassesOnSigpipe) {
  OwnTmpdir tmpdir;
  Child child(simulator({"--private", "--", "sh", "-c", "echo ready; exec sleep 600"}));
  ASSERT_TRUE(child.wait_for_line("ready", 0));
  g_subprocess_send_signal(child.process(), SIGPIPE);
  // Still there, with the command that did not get it: SIGTERM, passed on, ends both.
  g_subprocess_send_signal(child.process(), SIGTERM);
  EXPECT_EQ(child.wait(), 128 + SIGTERM);
}

// What the command started ends with it, however it ends, when the
// simulator has no terminal (setsid makes sure of that): a job in the
// background, its output elsewhere so that no pipe of the test waits for it.
struct LeftoverCase {
  const char *name;
  const char *script;  // prints "ready", the job's pid and the simulator's
  int signal;          // sent to the simulator once ready; 0 for none
  int status;
};

std::ostream &operator<<(std::ostream &out, const LeftoverCase &c) { return out << c.name; }

const LeftoverCase kLeftoverCases[] = {
    {"command_ends", "sleep 600 >/dev/null 2>&1 & echo ready $! $PPID; exit 4", 0, 4},
    {"sigterm", "sleep 600 >/dev/null 2>&1 & echo ready $! $PPID; wait", SIGTERM, 128 + SIGTERM},
    // The shell's job ignores SIGINT: only the end of the command ends it.
    {"sigint", "sleep 600 >/dev/null 2>&1 & echo ready $! $PPID; wait", SIGINT, 128 + SIGINT},
};

class PrivateLeftoverTest : public ServiceTest,
                            public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(PrivateLeftoverTest, EndsWithTheCommand) {
  const LeftoverCase &c = GetParam();
  std::vector<std::string> argv = {"setsid"};
  for (const std::string &arg : simulator({"--private", "--", "sh", "-c", c.script}))
    argv.push_back(arg);
  Child child(argv);
  ASSERT_TRUE(child.wait_for_line("ready", 0));
  std::string out = child.output();
  int job = 0, simulator_pid = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + out.find("ready"), "ready %d %d", &job, &simulator_pid), 2)
      << out;
  if (c.signal)
    kill(simulator_pid, c.signal);
  EXPECT_EQ(child.wait(), c.status);
  EXPECT_TRUE(wait_until_gone(job)) << "the command's job outlived it";
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivateLeftoverTest, ::testing::ValuesIn(kLeftoverCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(SimulatorTest, PrivateRunsAnInteractiveShellAtATerminal) {
  // script(1) gives the simulator a terminal, and bash there reads the
  // lines and runs them with job control, in the terminal's foreground.
  std::string command;
  for (const std::string &arg : simulator({"--quiet", "--private", "--", "bash", "--norc",
                                           "--noprofile", "-i"}))
    command += OwnedString{g_shell_quote(arg.c_str())}.get() + std::string(" ");
  RunResult result = run_program(
      {"script", "-qec", command, "/dev/null"},
      "echo sum-$((6*7)); case $- in *m*) echo job-$((1+1)); esac; sleep 0 & wait\nexit 3\n");
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  EXPECT_NE(result.out.find("sum-42"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("job-2"), std::string::npos) << result.out;
}

// A bus daemon whose message limit the reply of kTooLarge exceeds: it drops
// the simulator for sending it, and the simulator says so and exits 1, on
// the bus of another as on its own.
constexpr char kSmallLimit[] = "<limit name=\"max_message_size\">4096</limit>";
const std::string kTooLarge = "3:reply=('" + std::string(5000, 'x') + "',)";

std::string config_with_small_limit() {
  gchar *text = nullptr;
  EXPECT_TRUE(g_file_get_contents(VI_TEST_BUS_CONFIG, &text, nullptr, nullptr));
  OwnedString owned{text};
  std::string config = text ? text : "";
  config.insert(config.rfind("</busconfig>"), kSmallLimit);
  return config;
}

class DroppedByTheBusTest : public ServiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DroppedByTheBusTest, SaysSoAndExits1) {
  const bool private_bus = GetParam();
  RunResult result;
  if (private_bus) {
    // dbus-daemon, as --private starts it, with the small limit put into
    // the configuration that the simulator gives it.
    OwnedString real{g_find_program_in_path("dbus-daemon")};
    ASSERT_TRUE(real);
    OwnedString shims{g_dir_make_tmp("virtual-input-test-XXXXXX", nullptr)};
    ASSERT_TRUE(shims);
    OwnedString shim{g_build_filename(shims.get(), "dbus-daemon", nullptr)};
    std::string script = std::string("#!/bin/sh\nfor arg; do\n  case $arg in\n") +
                         "    --config-file=*) sed -i 's|</busconfig>|" + kSmallLimit +
                         "</busconfig>|' \"${arg#--config-file=}\" ;;\n  esac\ndone\nexec " +
                         real.get() + " \"$@\"\n";
    ASSERT_TRUE(g_file_set_contents(shim.get(), script.c_str(), -1, nullptr));
    ASSERT_EQ(g_chmod(shim.get(), 0755), 0);
    std::string path = std::string(shims.get()) + ":" + g_getenv("PATH");
    {
      ScopedEnv with_shim("PATH", path.c_str());
      result = run_program(simulator(
          {"--fault", kTooLarge, "--private", "--", "sh", "-c",
           "gdbus call --system --timeout 20 --dest com.velm.VirtualInput --object-path "
           "/com/velm/VirtualInput/Port/3 --method com.velm.VirtualInput.Port.Activate; "
           "exit 0"}));
    }
    g_unlink(shim.get());
    g_rmdir(shims.get());
  } else {
    BusDaemon small;
    ErrorSlot error;
    ASSERT_TRUE(small.start(config_with_small_limit().c_str(), error.out()))
        << error.get()->message;
    // The simulator on that bus, its name awaited, one call made, then the
    // simulator's status. Should the test give up on the shell, the
    // simulator is not left running.
    std::vector<std::string> argv = {
        "sh", "-c",
        "a=$1 f=$2; shift 2; timeout -s KILL 60 \"$@\" --address \"$a\" --fault \"$f\" & sim=$!; "
        "gdbus wait --address \"$a\" --timeout 30 com.velm.VirtualInput || { kill $sim; exit 99; }; "
        "gdbus call --address \"$a\" --timeout 20 --dest com.velm.VirtualInput --object-path "
        "/com/velm/VirtualInput/Port/3 --method com.velm.VirtualInput.Port.Activate; "
        "wait $sim",
        "sh", small.address(), kTooLarge};
    for (const std::string &arg : program_argv(VI_TEST_SIMULATOR))
      argv.push_back(arg);
    result = run_program(argv);
  }
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("virtual-input-simulator: the bus dropped the connection\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("org.freedesktop.DBus.Error.NoReply"), std::string::npos)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(Buses, DroppedByTheBusTest, ::testing::Bool(),
                         [](const auto &param_info) {
                           return std::string(param_info.param ? "Private" : "Address");
                         });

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

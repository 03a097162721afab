// What one command from a script costs: virtual-input against the bus's own
// command-line clients for the same request, and a batch of ten commands
// against ten runs. Every round runs each case once, in a shuffled order, so
// that drift in the machine's load hits all alike; the report pairs them by
// round. Run under the simulator:
//   virtual-input-simulator --quiet --private -- invocation-bench --tool=PATH --out=FILE [--rounds=N]
#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench-options.h"
#include "glib-owners.h"
#include "messages.h"
#include "service-names.h"

extern char **environ;

namespace {

using namespace vi;

using Argv = std::vector<std::string>;

struct Case {
  std::string name;
  std::vector<Argv> runs;  // run one after the other, timed together
  bool answer_may_be_false;  // exit status 1 is an answer, not a failure
  std::vector<double> took_us;
};

// Runs `argv` with standard output to /dev/null; its exit status, or -1.
int run(const Argv &argv) {
  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Runs `c` once, noting the time it took (in microseconds) when `record`;
// false if a run failed.
bool time_case(Case &c, bool record) {
  gint64 start = g_get_monotonic_time();
  for (const Argv &argv : c.runs) {
    int status = run(argv);
    if (status != 0 && !(status == 1 && c.answer_may_be_false)) {
      print_error("%s: '%s' exited with %d", c.name.c_str(), argv[0].c_str(), status);
      return false;
    }
  }
  if (record)
    c.took_us.push_back(static_cast<double>(g_get_monotonic_time() - start));
  return true;
}

// Ten commands that a set-up script might run: five ports on, then off.
std::vector<Argv> ten_commands() {
  std::vector<Argv> commands;
  for (const char *command : {"activate", "deactivate"})
    for (int port = 1; port <= 5; ++port)
      commands.push_back({command, std::to_string(port)});
  return commands;
}

std::string port_path(int port) {
  return std::string(names::kPortBasePath) + "/" + std::to_string(port);
}

std::vector<Case> make_cases(const std::string &tool, const std::string &batch_file) {
  const std::string path = port_path(3);
  const std::string method = std::string(names::kPortInterface) + "." + names::kActivate;
  std::vector<Case> cases = {
      {"virtual-input", {{tool, "activate", "3"}}, true, {}},
      {"busctl",
       {{"busctl", "--system", "call", names::kBusName, path, names::kPortInterface,
         names::kActivate}},
       false,
       {}},
      {"gdbus",
       {{"gdbus", "call", "--system", "--dest", names::kBusName, "--object-path", path,
         "--method", method}},
       false,
       {}},
      {"dbus-send",
       {{"dbus-send", "--system", "--print-reply", std::string("--dest=") + names::kBusName, path,
         method}},
       false,
       {}},
      {"virtual-input --version", {{tool, "--version"}}, false, {}},
      {"true", {{"true"}}, false, {}},
      {"batch of ten", {{tool, "--batch", batch_file}}, true, {}},
      {"ten runs", {}, true, {}},
  };
  for (Argv command : ten_commands()) {
    command.insert(command.begin(), tool);
    cases.back().runs.push_back(command);
  }
  return cases;
}

bool write_batch(const std::string &path) {
  FILE *out = std::fopen(path.c_str(), "w");
  if (!out)
    return false;
  for (const Argv &command : ten_commands())
    std::fprintf(out, "%s %s\n", command[0].c_str(), command[1].c_str());
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  gchar *tool_option = nullptr, *out_option = nullptr, *rounds_option = nullptr;
  const GOptionEntry entries[] = {
      {"tool", 0, 0, G_OPTION_ARG_FILENAME, &tool_option, "The virtual-input to time", "PATH"},
      {"out", 0, 0, G_OPTION_ARG_FILENAME, &out_option, "Write the times to FILE (JSON)",
       "FILE"},
      {"rounds", 0, 0, G_OPTION_ARG_STRING, &rounds_option,
       "Time N rounds (default 600, at least 20)", "N"},
      {}};
  bool parsed = bench::parse_options("invocation-bench", "",
                                     "Times whole commands against the bus's own clients.",
                                     entries, false, &argc, &argv);
  // GOption has filled the locations; from here on they are owned.
  OwnedString owned_tool{tool_option}, owned_out{out_option}, owned_rounds{rounds_option};
  if (!parsed)
    return bench::kExitUsage;
  if (argc > 1)
    return bench::usage_error("unexpected argument %s", quote_argument(argv[1]).get());
  if (!tool_option || !out_option)
    return bench::usage_error("--tool and --out are needed");
  gint64 rounds = 600;
  if (rounds_option && !bench::parse_count("--rounds", rounds_option, 20, 1000000, &rounds))
    return bench::kExitUsage;
  const std::string tool = tool_option, out_path = out_option;
  std::string batch_file = out_path + ".batch";
  if (!write_batch(batch_file)) {
    print_error("cannot write %s: %s", batch_file.c_str(), g_strerror(errno));
    return 1;
  }
  std::vector<Case> cases = make_cases(tool, batch_file);
  std::vector<size_t> order(cases.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::mt19937 shuffle(12345);
  for (gint64 round = -10; round < rounds; ++round) {  // the first ten warm up
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t i : order)
      if (!time_case(cases[i], round >= 0))
        return 1;
  }
  std::remove(batch_file.c_str());

  FILE *out = std::fopen(out_path.c_str(), "w");
  if (!out) {
    print_error("cannot write %s: %s", out_path.c_str(), g_strerror(errno));
    return 1;
  }
  std::fprintf(out, "{\"rounds\": %" G_GINT64_FORMAT ", \"cases\": {", rounds);
  for (size_t i = 0; i < cases.size(); ++i) {
    std::fprintf(out, "%s\n  \"%s\": [", i ? "," : "", cases[i].name.c_str());
    for (size_t r = 0; r < cases[i].took_us.size(); ++r)
      std::fprintf(out, "%s%.0f", r ? ", " : "", cases[i].took_us[r]);
    std::fprintf(out, "]");
  }
  std::fprintf(out, "\n}}\n");
  if (std::fclose(out) != 0) {
    print_error("cannot write %s: %s", out_path.c_str(), g_strerror(errno));
    return 1;
  }
  return 0;
}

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
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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
      std::fprintf(stderr, "invocation-bench: %s: '%s' exited with %d\n", c.name.c_str(),
                   argv[0].c_str(), status);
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
  std::string tool, out_path;
  int rounds = 600;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--tool=", 7) == 0)
      tool = argv[i] + 7;
    else if (std::strncmp(argv[i], "--out=", 6) == 0)
      out_path = argv[i] + 6;
    else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      rounds = std::max(20, std::atoi(argv[i] + 9));
  }
  if (tool.empty() || out_path.empty()) {
    std::fprintf(stderr, "usage: invocation-bench --tool=PATH --out=FILE [--rounds=N]\n");
    return 2;
  }
  std::string batch_file = out_path + ".batch";
  if (!write_batch(batch_file))
    return 1;
  std::vector<Case> cases = make_cases(tool, batch_file);
  std::vector<size_t> order(cases.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::mt19937 shuffle(12345);
  for (int round = -10; round < rounds; ++round) {  // the first ten warm up
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t i : order)
      if (!time_case(cases[i], round >= 0))
        return 1;
  }
  std::remove(batch_file.c_str());

  FILE *out = std::fopen(out_path.c_str(), "w");
  if (!out)
    return 1;
  std::fprintf(out, "{\"rounds\": %d, \"cases\": {", rounds);
  for (size_t i = 0; i < cases.size(); ++i) {
    std::fprintf(out, "%s\n  \"%s\": [", i ? "," : "", cases[i].name.c_str());
    for (size_t r = 0; r < cases[i].took_us.size(); ++r)
      std::fprintf(out, "%s%.0f", r ? ", " : "", cases[i].took_us[r]);
    std::fprintf(out, "]");
  }
  std::fprintf(out, "\n}}\n");
  return std::fclose(out) == 0 ? 0 : 1;
}

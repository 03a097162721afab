// What a call costs: the library against the same sequence written directly
// against GDBus, against the floor (one call on a held connection) and
// against spawning gdbus(1); with and without the process holding the bus;
// and how calls scale with threads. Run under the simulator:
//   virtual-input-simulator --quiet --private -- virtualinput-bench [benchmark flags]
// times the threads; with --paired=FILE [--pairs=N] it times each comparison
// call by call in alternation; with --counts=FILE it counts bus messages and
// heap allocations per call.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <virtualinput.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc-counter.h"
#include "bench-options.h"
#include "bus-connection.h"
#include "direct-sequence.h"
#include "glib-owners.h"
#include "messages.h"
#include "service-names.h"

namespace {

using namespace vi;

enum class Way { kLibrary, kDirect, kFloor, kCommand };
const char *const kWayNames[] = {"library", "direct", "floor", "gdbus-command"};
const char *const kFunctionNames[] = {"activate", "activate_duration", "deactivate",
                                      "number_of_ports"};
constexpr guint32 kDuration = 60000;

OwnedConnection held_bus;

void hold_bus() {
  if (!held_bus)
    held_bus.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
}

void release_bus() { held_bus.reset(); }

// The port methods by function number (as kFunctionNames); function 3 reads
// the port count.
const char *const kPortMethods[] = {names::kActivate, names::kActivateWithDuration,
                                    names::kDeactivate};
constexpr int kTimedFunction = 1;
constexpr int kCountFunction = 3;

std::string port_path(gint32 port) {
  return std::string(names::kPortBasePath) + "/" + std::to_string(port);
}

bool floor_call(int function, gint32 port) {
  std::string path = port_path(port);
  const char *object = path.c_str(), *interface = names::kPortInterface, *method = nullptr;
  GVariant *parameters = nullptr;
  if (function == kCountFunction) {
    object = names::kRootPath;
    interface = names::kPropertiesInterface;
    method = names::kGet;
    parameters = g_variant_new("(ss)", names::kRootInterface, names::kMaxPorts);
  } else {
    method = kPortMethods[function];
    if (function == kTimedFunction)
      parameters = g_variant_new("(u)", kDuration);
  }
  OwnedVariant reply{g_dbus_connection_call_sync(held_bus.get(), names::kBusName, object,
                                                 interface, method, parameters, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)};
  return reply != nullptr;
}

bool command_call(int function, gint32 port) {
  std::string path = port_path(port);
  std::string duration = std::to_string(kDuration);
  std::string method;
  std::vector<const char *> argv = {"gdbus", "call", "--system", "--dest", names::kBusName};
  if (function == kCountFunction) {
    method = std::string(names::kPropertiesInterface) + "." + names::kGet;
    argv.insert(argv.end(), {"--object-path", names::kRootPath, "--method", method.c_str(),
                             names::kRootInterface, names::kMaxPorts});
  } else {
    method = std::string(names::kPortInterface) + "." + kPortMethods[function];
    argv.insert(argv.end(), {"--object-path", path.c_str(), "--method", method.c_str()});
    if (function == kTimedFunction)
      argv.push_back(duration.c_str());
  }
  argv.push_back(nullptr);
  gint status = -1;
  gboolean spawned = g_spawn_sync(nullptr, const_cast<char **>(argv.data()), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                           G_SPAWN_STDOUT_TO_DEV_NULL),
                                  nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  return spawned && g_spawn_check_wait_status(status, nullptr);
}

bool call(Way way, int function, gint32 port) {
  gboolean answer = FALSE;
  guint32 count = 0;
  switch (way) {
    case Way::kLibrary:
      switch (function) {
        case 0: return virtual_input_port_activate(port, &answer, nullptr);
        case 1: return virtual_input_port_activate_duration(port, kDuration, &answer, nullptr);
        case 2: return virtual_input_port_deactivate(port, &answer, nullptr);
        default: return virtual_input_number_of_ports(&count, nullptr);
      }
    case Way::kDirect:
      switch (function) {
        case 0: return direct_port_activate(port, &answer, nullptr);
        case 1: return direct_port_activate_duration(port, kDuration, &answer, nullptr);
        case 2: return direct_port_deactivate(port, &answer, nullptr);
        default: return direct_number_of_ports(&count, nullptr);
      }
    case Way::kFloor:
      return floor_call(function, port);
    case Way::kCommand:
      return command_call(function, port);
  }
  return false;
}

void drain_default_context() {
  // The direct sequence leaves its proxies' clean-up on the default context;
  // run it between repetitions so that it does not pile up across them.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void threaded(benchmark::State &state, Way way) {
  gint32 port = static_cast<gint32>(state.thread_index() % 8);
  for (auto _ : state) {
    if (!call(way, 0, port)) {
      state.SkipWithError("call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Bus messages per call, as a monitor sees them.
class Counts {
 public:
  explicit Counts(const char *address) {
    monitor_.reset(connect_to_address(address, nullptr));
    // A monitor must not answer what it sees: every copy of others' traffic
    // is counted and dropped; only what is addressed to the monitor itself
    // (the reply to BecomeMonitor) goes on to GDBus.
    filter_ = OwnedFilter(monitor_.get(), g_dbus_connection_add_filter(
                                              monitor_.get(), count_and_drop, nullptr, nullptr));
    OwnedVariant reply{g_dbus_connection_call_sync(
        monitor_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
        g_variant_new("(asu)", nullptr, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr)};
  }

  // Makes `calls` calls and returns the messages on the bus per call.
  double messages_per_call(Way way, int function, bool holding, int calls) {
    if (holding || way == Way::kFloor)
      hold_bus();
    settle();
    long before = messages_.load();
    for (int i = 0; i < calls; ++i)
      call(way, function, 1);
    release_bus();
    drain_default_context();
    settle();
    return static_cast<double>(messages_.load() - before) / calls;
  }

 private:
  static GDBusMessage *count_and_drop(GDBusConnection *connection, GDBusMessage *message,
                                      gboolean incoming, gpointer) {
    const char *destination = g_dbus_message_get_destination(message);
    if (!incoming ||
        (destination &&
         std::strcmp(destination, g_dbus_connection_get_unique_name(connection)) == 0))
      return message;
    ++messages_;
    g_object_unref(message);
    return nullptr;
  }

  // Waits until the monitor has seen everything sent so far.
  void settle() {
    long seen = -1;
    while (seen != messages_.load()) {
      seen = messages_.load();
      g_usleep(100 * G_TIME_SPAN_MILLISECOND);
    }
  }

  // The filter runs on GDBus's worker thread and may still be running as it
  // is removed: what it counts into lives as long as the process.
  static inline std::atomic<long> messages_{0};
  OwnedConnection monitor_;
  OwnedFilter filter_;  // after the connection, which it is removed from
};

// Heap allocations per call, counted before any monitor exists: a monitor in
// this process would allocate for every message it sees. What calls keep of
// the heap is the soak's to tell: it takes far more calls than these.
double allocations_per_call(Way way, int function, bool holding, int calls) {
  if (holding || way == Way::kFloor)
    hold_bus();
  call(way, function, 1);  // the first call of a kind sets up what all share
  drain_default_context();
  unsigned long before = alloc_counter_read();
  for (int i = 0; i < calls; ++i)
    call(way, function, 1);
  unsigned long allocations = alloc_counter_read() - before;
  release_bus();
  drain_default_context();
  return static_cast<double>(allocations) / calls;
}

int write_counts(const char *path) {
  struct Row {
    int way, function, holding;
    double allocations;
  };
  std::vector<Row> rows;
  for (int way = 0; way < 4; ++way)
    for (int holding = 0; holding < 2; ++holding)
      if (!((way == 2 && !holding) || (way == 3 && holding)))
        for (int function = 0; function < 4; ++function)
          rows.push_back({way, function, holding,
                          allocations_per_call(static_cast<Way>(way), function, holding,
                                               way == 3 ? 20 : 200)});

  Counts counts(g_getenv("DBUS_SYSTEM_BUS_ADDRESS"));
  FILE *out = std::fopen(path, "w");
  if (!out) {
    print_error("cannot write %s: %s", path, g_strerror(errno));
    return 1;
  }
  std::fprintf(out, "[\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row &row = rows[i];
    double messages = counts.messages_per_call(static_cast<Way>(row.way), row.function,
                                               row.holding, row.way == 3 ? 20 : 200);
    std::fprintf(out,
                 "%s  {\"way\": \"%s\", \"function\": \"%s\", \"holding\": %s, "
                 "\"messages\": %.2f, \"allocations\": %.1f}",
                 i ? ",\n" : "", kWayNames[row.way], kFunctionNames[row.function],
                 row.holding ? "true" : "false", messages, row.allocations);
  }
  std::fprintf(out, "\n]\n");
  std::fclose(out);
  return 0;
}

// One side of a paired comparison: a way of calling, with or without the
// process holding the bus.
struct Side {
  Way way;
  bool holding;
};

struct Comparison {
  const char *name;
  Side a, b;  // the ratio is a's time over b's
  int pairs_per_hundred;  // how many pairs for every hundred asked for
};

// Every ratio that the report gives, each measured call by call in
// alternation, so that drift in the machine's load hits both sides alike.
const Comparison kComparisons[] = {
    {"library/direct", {Way::kLibrary, false}, {Way::kDirect, false}, 100},
    {"library/direct", {Way::kLibrary, true}, {Way::kDirect, true}, 100},
    {"per-call/held", {Way::kLibrary, false}, {Way::kLibrary, true}, 50},
    {"held/floor", {Way::kLibrary, true}, {Way::kFloor, true}, 50},
    {"command/library", {Way::kCommand, false}, {Way::kLibrary, false}, 10},
};

// Times one call of `side`; holding or releasing the bus first is not timed.
double timed_call(const Side &side, int function) {
  if (side.holding || side.way == Way::kFloor)
    hold_bus();
  else
    release_bus();
  gint64 start = g_get_monotonic_time();
  call(side.way, function, 1);
  double took = static_cast<double>(g_get_monotonic_time() - start);
  drain_default_context();  // what the direct sequence leaves, outside the timing
  return took;
}

// The comparisons, with the ratio taken over all pairs and per block of
// pairs (a twentieth of them); its median and quartiles go to FILE.
int write_paired(const char *path, int pairs_asked) {
  constexpr int kBlocks = 20;
  FILE *out = std::fopen(path, "w");
  if (!out) {
    print_error("cannot write %s: %s", path, g_strerror(errno));
    return 1;
  }
  std::fprintf(out, "[\n");
  bool first = true;
  for (const Comparison &comparison : kComparisons) {
    int pairs = std::max(kBlocks * 5, pairs_asked * comparison.pairs_per_hundred / 100);
    int block = pairs / kBlocks;
    for (int function = 0; function < 4; ++function) {
      std::vector<double> ratios;
      double a_total = 0, b_total = 0, block_a = 0, block_b = 0;
      for (int i = -20; i < pairs; ++i) {  // the first twenty warm up
        // Each side goes first in every other pair.
        double a = 0, b = 0;
        if (i & 1) {
          b = timed_call(comparison.b, function);
          a = timed_call(comparison.a, function);
        } else {
          a = timed_call(comparison.a, function);
          b = timed_call(comparison.b, function);
        }
        if (i < 0)
          continue;
        a_total += a;
        b_total += b;
        block_a += a;
        block_b += b;
        if ((i + 1) % block == 0) {
          ratios.push_back(block_a / block_b);
          block_a = block_b = 0;
        }
      }
      release_bus();
      std::sort(ratios.begin(), ratios.end());
      size_t n = ratios.size();
      std::fprintf(out,
                   "%s  {\"comparison\": \"%s\", \"holding\": %s, \"function\": \"%s\", "
                   "\"pairs\": %d, \"a_us\": %.1f, \"b_us\": %.1f, \"ratio\": %.4f, "
                   "\"block_ratio_median\": %.4f, \"block_ratio_q1\": %.4f, "
                   "\"block_ratio_q3\": %.4f}",
                   first ? "" : ",\n", comparison.name,
                   comparison.a.holding && comparison.b.holding ? "true" : "false",
                   kFunctionNames[function], pairs, a_total / pairs, b_total / pairs,
                   a_total / b_total, ratios[n / 2], ratios[n / 4], ratios[3 * n / 4]);
      first = false;
      std::fflush(out);
    }
  }
  std::fprintf(out, "\n]\n");
  std::fclose(out);
  return 0;
}

void register_benchmarks() {
  for (Way way : {Way::kLibrary, Way::kFloor}) {
    std::string name = std::string("threads/") + kWayNames[static_cast<int>(way)];
    benchmark::RegisterBenchmark(name.c_str(), threaded, way)
        ->Setup([](const benchmark::State &) { hold_bus(); })
        ->Teardown([](const benchmark::State &) { release_bus(); })
        ->ThreadRange(1, 16)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char **argv) {
  gchar *counts_path = nullptr, *paired_path = nullptr, *pairs_option = nullptr;
  const GOptionEntry entries[] = {
      {"counts", 0, 0, G_OPTION_ARG_FILENAME, &counts_path,
       "Count bus messages and allocations per call into FILE (JSON)", "FILE"},
      {"paired", 0, 0, G_OPTION_ARG_FILENAME, &paired_path,
       "Time each comparison call by call in alternation into FILE (JSON)", "FILE"},
      {"pairs", 0, 0, G_OPTION_ARG_STRING, &pairs_option,
       "With --paired, N pairs for each comparison (default 2000, at least 100)", "N"},
      {}};
  // Without --counts or --paired, Google Benchmark's own --benchmark_* flags
  // time the threads.
  bool parsed = bench::parse_options("virtualinput-bench", "[--benchmark_...]",
                                     "Times and counts the library's calls.", entries, true,
                                     &argc, &argv);
  // GOption has filled the locations; from here on they are owned.
  OwnedString owned_counts{counts_path}, owned_paired{paired_path}, owned_pairs{pairs_option};
  if (!parsed)
    return bench::kExitUsage;
  gint64 pairs = 2000;
  if (pairs_option && !bench::parse_count("--pairs", pairs_option, 100, 1000000, &pairs))
    return bench::kExitUsage;
  if (counts_path && paired_path)
    return bench::usage_error("--counts and --paired exclude each other");
  if ((counts_path || paired_path) && argc > 1)
    return bench::usage_error("--counts and --paired take no benchmark flags");
  if (counts_path)
    return write_counts(counts_path);
  if (paired_path)
    return write_paired(paired_path, static_cast<int>(pairs));
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (argc > 1)
    return bench::usage_error("unknown argument %s", quote_argument(argv[1]).get());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

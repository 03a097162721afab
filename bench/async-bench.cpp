// What an asynchronous call costs beside its synchronous twin, and what
// calls outstanding hold. Run under the simulator with its control interface:
//   virtual-input-simulator --quiet --private --control -- virtualinput-async-bench
// AsyncOverSync times one synchronous and one asynchronous call of each
// function in alternation, in one run, and reports both and their ratio,
// with a connection per call and with the bus held;
// Outstanding starts calls that the service never answers and reports the
// heap they hold, and what is left once they are cancelled and let go. The
// bus lets one connection wait for 128 replies (the system bus's default),
// and a cancelled call's still counts until the service answers or 25 s
// pass: the calls outstanding are 40 at a time, three times; per_call
// scales to any number.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <malloc.h>
#include <virtualinput-async.h>
#include <virtualinput.h>

#include <vector>

#include "glib-owners.h"
#include "service-names.h"
#include "simulator-names.h"

namespace {

using namespace vi;

constexpr guint32 kDuration = 60000;
constexpr int kOutstanding = 40;

struct Done {
  bool done = false;
};

void on_done(GObject *, GAsyncResult *result, gpointer data) {
  gboolean answer = FALSE;
  // Every finish function reads a GTask alike; the count's writes a guint32.
  guint32 count = 0;
  GError *error = nullptr;
  if (g_async_result_is_tagged(result, reinterpret_cast<gpointer>(virtual_input_number_of_ports_async)))
    (void)virtual_input_number_of_ports_finish(result, &count, &error);
  else if (g_async_result_is_tagged(result, reinterpret_cast<gpointer>(virtual_input_port_activate_async)))
    (void)virtual_input_port_activate_finish(result, &answer, &error);
  else if (g_async_result_is_tagged(result, reinterpret_cast<gpointer>(virtual_input_port_deactivate_async)))
    (void)virtual_input_port_deactivate_finish(result, &answer, &error);
  else
    (void)virtual_input_port_activate_duration_finish(result, &answer, &error);
  OwnedError owned{error};
  static_cast<Done *>(data)->done = true;
}

bool sync_call(int function) {
  gboolean answer = FALSE;
  guint32 count = 0;
  switch (function) {
    case 0: return virtual_input_port_activate(1, &answer, nullptr);
    case 1: return virtual_input_port_activate_duration(1, kDuration, &answer, nullptr);
    case 2: return virtual_input_port_deactivate(1, &answer, nullptr);
    default: return virtual_input_number_of_ports(&count, nullptr);
  }
}

void start_async(int function, GCancellable *cancellable, Done *done) {
  switch (function) {
    case 0: virtual_input_port_activate_async(1, cancellable, on_done, done); break;
    case 1:
      virtual_input_port_activate_duration_async(1, kDuration, cancellable, on_done, done);
      break;
    case 2: virtual_input_port_deactivate_async(1, cancellable, on_done, done); break;
    default: virtual_input_number_of_ports_async(cancellable, on_done, done); break;
  }
}

void async_call(int function) {
  Done done;
  start_async(function, nullptr, &done);
  while (!done.done)
    g_main_context_iteration(nullptr, TRUE);
  // What GIO hands back after the callback, as a main loop would run it.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

double seconds() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

// Second argument 1: the process holds the bus, so that no call opens it.
void AsyncOverSync(benchmark::State &state) {
  int function = static_cast<int>(state.range(0));
  OwnedConnection held;
  if (state.range(1))
    held.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  double sync_total = 0, async_total = 0;
  for (auto _ : state) {
    double start = seconds();
    benchmark::DoNotOptimize(sync_call(function));
    double middle = seconds();
    async_call(function);
    async_total += seconds() - middle;
    sync_total += middle - start;
  }
  auto iterations = static_cast<double>(state.iterations());
  state.counters["sync_us"] = sync_total / iterations * 1e6;
  state.counters["async_us"] = async_total / iterations * 1e6;
  state.counters["ratio"] = async_total / sync_total;
}
BENCHMARK(AsyncOverSync)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

void control(const char *method, GVariant *parameters) {
  OwnedConnection bus{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  OwnedVariant reply{g_dbus_connection_call_sync(bus.get(), names::kBusName, names::kControlPath,
                                                 names::kControlInterface, method, parameters,
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                 nullptr)};
}

double heap() { return static_cast<double>(mallinfo2().uordblks); }

void Outstanding(benchmark::State &state) {
  control(names::kSetFault, g_variant_new("(ss)", "1", "no-reply"));
  // The process holds the bus, as a program on a main loop does.
  OwnedConnection held{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  double held_total = 0, left_total = 0;
  for (auto _ : state) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    double before = heap();
    OwnedCancellable cancellable{g_cancellable_new()};
    std::vector<Done> calls(kOutstanding);
    for (Done &done : calls)
      start_async(0, cancellable.get(), &done);
    // Each has its proxy and has sent its call once a few iterations have
    // run: the property fetches are answered, the calls are not.
    gint64 until = g_get_monotonic_time() + 200 * G_TIME_SPAN_MILLISECOND;
    while (g_get_monotonic_time() < until)
      g_main_context_iteration(nullptr, FALSE);
    held_total += heap() - before;
    g_cancellable_cancel(cancellable.get());
    until = g_get_monotonic_time() + 200 * G_TIME_SPAN_MILLISECOND;
    while (g_get_monotonic_time() < until)
      g_main_context_iteration(nullptr, FALSE);
    left_total += heap() - before;
  }
  control("Reset", nullptr);
  auto iterations = static_cast<double>(state.iterations());
  state.counters["held_bytes"] = held_total / iterations;
  state.counters["per_call_bytes"] = held_total / iterations / kOutstanding;
  state.counters["for_1000_calls_bytes"] = held_total / iterations / kOutstanding * 1000;
  state.counters["left_bytes"] = left_total / iterations;
}
BENCHMARK(Outstanding)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

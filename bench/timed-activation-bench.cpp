// What timed activations cost the simulator against plain ones: COUNT
// Activate calls on distinct ports, then COUNT ActivateWithDuration calls on
// COUNT other ports, none of whose durations ends during the run, then every
// port deactivated; ROUNDS times, one call after the other on one
// connection. The medians' ratio is held against --max-ratio. Run under the
// simulator, with ports enough for both:
//   virtual-input-simulator --quiet --ports 80000 --private -- timed-activation-bench
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench-options.h"
#include "bus-connection.h"
#include "glib-owners.h"
#include "messages.h"
#include "service-names.h"

namespace {

using namespace vi;

// Longer than any run: no timed activation ends while they are counted.
constexpr guint32 kDurationMs = 3600 * 1000;

bool call_port(GDBusConnection *bus, guint32 port, const char *method, GVariant *parameters) {
  std::string path = std::string(names::kPortBasePath) + "/" + std::to_string(port);
  ErrorSlot error;
  OwnedVariant reply{g_dbus_connection_call_sync(bus, names::kBusName, path.c_str(),
                                                 names::kPortInterface, method, parameters,
                                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
                                                 -1, nullptr, error.out())};
  if (!reply)
    print_error("%s on port %u failed: %s", method, port, error.get()->message);
  return reply != nullptr;
}

// Calls `method` on ports `first` to `first + count - 1`; the seconds it
// took, or a negative number if a call failed.
double timed_calls(GDBusConnection *bus, guint32 first, guint32 count, const char *method) {
  bool timed = std::string(method) == names::kActivateWithDuration;
  gint64 start = g_get_monotonic_time();
  for (guint32 port = first; port < first + count; ++port) {
    if (!call_port(bus, port, method, timed ? g_variant_new("(u)", kDurationMs) : nullptr))
      return -1;
  }
  return static_cast<double>(g_get_monotonic_time() - start) / G_TIME_SPAN_SECOND;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string json_list(const std::vector<double> &values) {
  std::string text = "[";
  for (double value : values)
    text += (text.size() > 1 ? ", " : "") + std::to_string(value);
  return text + "]";
}

}  // namespace

int main(int argc, char **argv) {
  gchar *count_text = nullptr, *rounds_text = nullptr, *ratio_text = nullptr;
  const GOptionEntry entries[] = {
      {"count", 0, 0, G_OPTION_ARG_STRING, &count_text, "Calls of each kind (default 40000)", "N"},
      {"rounds", 0, 0, G_OPTION_ARG_STRING, &rounds_text, "Rounds (default 3)", "N"},
      {"max-ratio", 0, 0, G_OPTION_ARG_STRING, &ratio_text,
       "Fail if timed calls take more than N times as long as plain ones (default 2)", "N"},
      {}};
  if (!bench::parse_options("timed-activation-bench", nullptr,
                            "Times ActivateWithDuration against Activate on distinct ports.",
                            entries, false, &argc, &argv))
    return bench::kExitUsage;
  OwnedString owned_count{count_text}, owned_rounds{rounds_text}, owned_ratio{ratio_text};
  gint64 count = 40000, rounds = 3, max_ratio = 2;
  if ((count_text && !bench::parse_count("--count", count_text, 1, G_MAXUINT32 / 2, &count)) ||
      (rounds_text && !bench::parse_count("--rounds", rounds_text, 1, 1000, &rounds)) ||
      (ratio_text && !bench::parse_count("--max-ratio", ratio_text, 1, 1000, &max_ratio)))
    return bench::kExitUsage;
  if (argc > 1)
    return bench::usage_error("unexpected argument %s", quote_argument(argv[1]).get());

  ErrorSlot error;
  OwnedString address{g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error.out())};
  OwnedConnection bus{address ? connect_to_address(address.get(), error.out()) : nullptr};
  if (!bus) {
    print_error("cannot connect to the bus: %s", error.get()->message);
    return 1;
  }
  const auto n = static_cast<guint32>(count);
  std::vector<double> plain, timed;
  for (gint64 round = 0; round < rounds; ++round) {
    plain.push_back(timed_calls(bus.get(), 0, n, names::kActivate));
    timed.push_back(timed_calls(bus.get(), n, n, names::kActivateWithDuration));
    if (plain.back() < 0 || timed.back() < 0 ||
        timed_calls(bus.get(), 0, 2 * n, names::kDeactivate) < 0)
      return 1;
  }
  double ratio = median(timed) / median(plain);
  std::printf("{\"count\": %u, \"plain_s\": %s, \"timed_s\": %s, \"ratio\": %.3f}\n", n,
              json_list(plain).c_str(), json_list(timed).c_str(), ratio);
  if (ratio > static_cast<double>(max_ratio)) {
    print_error("timed activations took %.2f times as long as plain ones, more than %"
                G_GINT64_FORMAT, ratio, max_ratio);
    return 1;
  }
  return 0;
}

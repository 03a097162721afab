// Soak: many mixed calls from a process that never runs a main loop, with
// resident memory and open descriptors printed after the first thousand
// calls and at the end. Run it under the simulator:
//   virtual-input-simulator --private -- bench/soak [CALLS] [--hold-bus]
// Exits 1 if memory grew by more than the allowance, or descriptors at all.
#include <dirent.h>
#include <gio/gio.h>
#include <unistd.h>
#include <virtualinput.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kWarmUpCalls = 1000;
constexpr long kAllowedGrowthKiB = 16;

long resident_kib() {
  long pages = 0, resident = 0;
  FILE *statm = std::fopen("/proc/self/statm", "r");
  if (!statm || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
    resident = -1;
  if (statm)
    std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int open_descriptors() {
  int count = 0;
  DIR *fds = opendir("/proc/self/fd");
  while (readdir(fds))
    ++count;
  closedir(fds);
  return count - 3;  // ".", ".." and the directory itself
}

// One of the library's calls, chosen by the call's number; all must succeed.
bool call(long i) {
  gint32 port = static_cast<gint32>(i % 8);
  gboolean answer = FALSE;
  guint32 count = 0;
  GError *error = nullptr;
  bool ok = false;
  switch (i % 4) {
    case 0: ok = virtual_input_port_activate(port, &answer, &error); break;
    case 1: ok = virtual_input_port_activate_duration(port, 60000, &answer, &error); break;
    case 2: ok = virtual_input_port_deactivate(port, &answer, &error); break;
    case 3: ok = virtual_input_number_of_ports(&count, &error); break;
  }
  if (!ok) {
    std::fprintf(stderr, "soak: call %ld failed: %s\n", i, error->message);
    g_error_free(error);
  }
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  long calls = 100000;
  bool hold_bus = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hold-bus") == 0)
      hold_bus = true;
    else
      calls = std::strtol(argv[i], nullptr, 10);
  }
  if (calls <= kWarmUpCalls) {
    std::fprintf(stderr, "soak: needs more than %ld calls\n", kWarmUpCalls);
    return 2;
  }

  GDBusConnection *bus = hold_bus ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr) : nullptr;
  long failures = 0;
  long rss_start = 0;
  int fds_start = 0;
  for (long i = 0; i < calls; ++i) {
    if (!call(i))
      ++failures;
    if (getenv("SOAK_TRACE") && (i + 1) % 500 == 0) std::printf("  %ld: %ld\n", i + 1, resident_kib());
    if (i + 1 == kWarmUpCalls) {
      rss_start = resident_kib();
      fds_start = open_descriptors();
      std::printf("after %6ld calls: resident %6ld KiB, %3d descriptors open\n", i + 1,
                  rss_start, fds_start);
      std::fflush(stdout);
    }
  }
  long rss_end = resident_kib();
  int fds_end = open_descriptors();
  std::printf("after %6ld calls: resident %6ld KiB, %3d descriptors open\n", calls, rss_end,
              fds_end);
  std::printf("growth: %+ld KiB, %+d descriptors; %ld failed calls (%s)\n", rss_end - rss_start,
              fds_end - fds_start, failures, hold_bus ? "bus held" : "a connection per call");
  if (bus)
    g_object_unref(bus);
  return failures == 0 && rss_end - rss_start <= kAllowedGrowthKiB && fds_end <= fds_start ? 0 : 1;
}

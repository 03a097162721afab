// Soak: many mixed calls from a process that never runs a main loop, with
// resident memory, heap in use and open descriptors printed after the first
// thousand calls, after a quarter of them and at the end. Run it under the
// simulator:
//   virtual-input-simulator --private -- bench/soak [CALLS] [--hold-bus]
// The heap settles in steps over the first ten to twenty thousand calls (GLib's
// and the allocator's tables reach the size that calls in flight need); what
// grows over the last three quarters grows with the calls, and more than the
// allowance fails (exit 1).
#include <dirent.h>
#include <gio/gio.h>
#include <malloc.h>
#include <unistd.h>
#include <virtualinput.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine and has its own heap:
// resident memory says nothing there, and LeakSanitizer judges leaks at exit.
constexpr bool kMemoryIsMeaningful = false;
#else
constexpr bool kMemoryIsMeaningful = true;
#endif

constexpr long kFirstReport = 1000;
constexpr long kAllowedGrowthKiB = 64;

struct Sample {
  long resident_kib;
  long heap_kib;
  int descriptors;
};

int open_descriptors() {
  int count = 0;
  DIR *fds = opendir("/proc/self/fd");
  while (readdir(fds))
    ++count;
  closedir(fds);
  return count - 3;  // ".", ".." and the directory itself
}

int baseline_descriptors = 1 << 20;  // the count after the first calls

Sample sample() {
  long pages = 0, resident = 0;
  FILE *statm = std::fopen("/proc/self/statm", "r");
  if (!statm || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
    resident = -1;
  if (statm)
    std::fclose(statm);
  // A connection of the last call may still be closing in GDBus's worker thread.
  int descriptors = open_descriptors();
  for (int i = 0; i < 100 && descriptors > baseline_descriptors; ++i) {
    g_usleep(10 * G_TIME_SPAN_MILLISECOND);
    descriptors = open_descriptors();
  }
  return {resident * (sysconf(_SC_PAGESIZE) / 1024),
          static_cast<long>(mallinfo2().uordblks / 1024), descriptors};
}

void report(long calls, const Sample &s) {
  std::printf("after %6ld calls: resident %6ld KiB, heap in use %5ld KiB, %d descriptors\n",
              calls, s.resident_kib, s.heap_kib, s.descriptors);
  std::fflush(stdout);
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
  const long settled_at = calls / 4;
  if (settled_at <= kFirstReport) {
    std::fprintf(stderr, "soak: needs more than %ld calls\n", 4 * kFirstReport);
    return 2;
  }

  std::printf("soak: %ld calls, %s\n", calls,
              hold_bus ? "the process holds the bus" : "a bus connection per call");
  GDBusConnection *bus = hold_bus ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr) : nullptr;
  long failures = 0;
  Sample first{}, settled{};
  for (long i = 1; i <= calls; ++i) {
    if (!call(i))
      ++failures;
    if (i == kFirstReport) {
      report(i, first = sample());
      baseline_descriptors = first.descriptors;
    }
    if (i == settled_at)
      report(i, settled = sample());
  }
  Sample end = sample();
  report(calls, end);
  long growth = end.resident_kib - settled.resident_kib;
  std::printf("growth from %ld calls: %+ld KiB resident, %+ld KiB heap, %+d descriptors; "
              "from %ld calls: %+ld KiB resident; %ld failed calls\n",
              settled_at, growth, end.heap_kib - settled.heap_kib,
              end.descriptors - settled.descriptors, kFirstReport,
              end.resident_kib - first.resident_kib, failures);
  if (bus)
    g_object_unref(bus);
  bool memory_ok = !kMemoryIsMeaningful || (growth <= kAllowedGrowthKiB &&
                                             end.heap_kib - settled.heap_kib <= kAllowedGrowthKiB);
  if (!kMemoryIsMeaningful)
    std::printf("soak: under AddressSanitizer memory is not judged; leaks are, at exit\n");
  bool ok = failures == 0 && memory_ok && end.descriptors <= settled.descriptors;
  std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

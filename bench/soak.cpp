// Soak: many mixed calls from a process that never runs a main loop, with
// heap in use, resident memory and open descriptors printed after the first
// thousand calls and after every tenth of the run. Run it under the
// simulator (bench/soak.sh runs both modes at once):
//   virtual-input-simulator --quiet --private -- bench/soak [CALLS] [--hold-bus]
// The first part of the run is warm-up: the allocator's per-thread caches
// and GLib's slice magazines fill while calls are made, which counts as heap
// in use. What grows over the second half grows with the calls, and more
// than the allowance fails (exit 1).
#include <dirent.h>
#include <gio/gio.h>
#include <malloc.h>
#include <unistd.h>
#include <virtualinput.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glib-owners.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine and has its own heap:
// memory says nothing there, and LeakSanitizer judges leaks at exit.
constexpr bool kMemoryIsMeaningful = false;
#else
constexpr bool kMemoryIsMeaningful = true;
#endif

constexpr long kFirstReport = 1000;
constexpr long kReports = 10;
constexpr long kAllowedGrowthKiB = 64;

struct Sample {
  long heap_kib;
  long resident_kib;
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
  return {static_cast<long>(mallinfo2().uordblks / 1024),
          resident * (sysconf(_SC_PAGESIZE) / 1024), descriptors};
}

void report(long calls, const Sample &s) {
  std::printf("%8ld calls %8ld %12ld %4d\n", calls, s.heap_kib, s.resident_kib, s.descriptors);
  std::fflush(stdout);
}

// One of the library's calls, chosen by the call's number; all must succeed.
bool call(long i) {
  gint32 port = static_cast<gint32>(i % 8);
  gboolean answer = FALSE;
  guint32 count = 0;
  vi::ErrorSlot error;
  bool ok = false;
  switch (i % 4) {
    case 0: ok = virtual_input_port_activate(port, &answer, error.out()); break;
    case 1: ok = virtual_input_port_activate_duration(port, 60000, &answer, error.out()); break;
    case 2: ok = virtual_input_port_deactivate(port, &answer, error.out()); break;
    case 3: ok = virtual_input_number_of_ports(&count, error.out()); break;
  }
  if (!ok)
    std::fprintf(stderr, "soak: call %ld failed: %s\n", i, error.get()->message);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  long calls = 150000;
  bool hold_bus = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hold-bus") == 0)
      hold_bus = true;
    else
      calls = std::strtol(argv[i], nullptr, 10);
  }
  if (calls / kReports <= kFirstReport) {
    std::fprintf(stderr, "soak: needs more than %ld calls\n", kReports * kFirstReport);
    return 2;
  }
  const long step = calls / kReports;
  const long judged_from = step * (kReports / 2);

  std::printf("%s\n", hold_bus ? "the process holds the bus" : "a bus connection per call");
  std::printf("%14s %8s %12s %4s\n", "", "heap KiB", "resident KiB", "fds");
  vi::OwnedConnection bus{hold_bus ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)
                                   : nullptr};
  long failures = 0;
  Sample judged{}, end{};
  for (long i = 1; i <= calls; ++i) {
    if (!call(i))
      ++failures;
    if (i != kFirstReport && i % step != 0)
      continue;
    end = sample();
    report(i, end);
    if (i == kFirstReport)
      baseline_descriptors = end.descriptors;
    if (i == judged_from)
      judged = end;
  }
  bus.reset();

  long heap_growth = end.heap_kib - judged.heap_kib;
  long resident_growth = end.resident_kib - judged.resident_kib;
  int descriptor_growth = end.descriptors - judged.descriptors;
  // The judged growth, under the columns it belongs to.
  std::printf("%-14s %+8ld %+12ld %+4d\n", "second half", heap_growth, resident_growth,
              descriptor_growth);
  std::printf("%ld failed calls\n", failures);
  bool memory_ok = !kMemoryIsMeaningful ||
                   (heap_growth <= kAllowedGrowthKiB && resident_growth <= kAllowedGrowthKiB);
  if (!kMemoryIsMeaningful)
    std::printf("memory not judged under ASan\n");
  bool ok = failures == 0 && memory_ok && descriptor_growth <= 0;
  std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

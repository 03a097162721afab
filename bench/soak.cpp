// Soak: many mixed calls from a process that never runs a main loop, with
// heap in use, anonymous resident memory and open descriptors printed after
// the first thousand calls and after every tenth of the run. It runs under
// the simulator; bench/soak.sh runs both modes at once, with the allocators'
// caches turned off, which the judgement counts on. Started directly,
//   virtual-input-simulator --quiet --private -- bench/soak [--hold-bus] [CALLS]
// the caches fill while calls are made and count as heap in use, and a step
// of theirs in the second half can fail the run with nothing leaked. The
// first half of the run is warm-up. What grows over the second half grows
// with the calls, and more than the allowance fails (exit 1).
#include <gio/gio.h>
#include <malloc.h>
#include <virtualinput.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bench-options.h"
#include "glib-owners.h"
#include "messages.h"

namespace {

using namespace vi;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine and has its own heap:
// memory says nothing there, and LeakSanitizer judges leaks at exit.
constexpr bool kMemoryIsMeaningful = false;
#else
constexpr bool kMemoryIsMeaningful = true;
#endif

constexpr long kFirstReport = 1000;
constexpr long kReports = 10;
// The heap counts live blocks, so it is judged closely: 16 KiB of room,
// since GLib's tables grow by doubling.
constexpr double kHeapRoomKiB = 16;
// What a connection per call leaves behind (docs/memory.md): GLib 2.74 keeps
// the source of a read of GDBus's worker thread, about 200 bytes, when a call
// drops its connection as that thread finishes reading the reply. It came
// on a machine both loaded and with cores to spare: five soaks of each mode
// at once on 15 loaded cores kept 0.10 to 0.21 bytes a call, on two busy
// cores or alone on 15 almost nothing, and another run of five processes
// 0.3. The allowance is twice the most measured, for each call of the judged
// half. With the bus held nothing is left.
constexpr double kMeasuredResidueBytesPerCall = 0.3;
constexpr double kAllowedResidueBytesPerCall = 2 * kMeasuredResidueBytesPerCall;
// Resident memory also counts the heap's free pages: as freed blocks shift,
// the heap's touched pages rise in steps of up to about 100 KiB under load
// before they settle, with no block more in use, and more with the bus held
// than without. A thread or a mapping left behind every few hundred calls
// still goes past the wider allowance.
constexpr long kAllowedResidentGrowthKiB = 256;

struct Sample {
  double heap_kib;
  long resident_kib;
  int descriptors;
};

int open_descriptors() {
  OwnedDir fds{g_dir_open("/proc/self/fd", 0, nullptr)};
  int count = 0;
  while (fds && g_dir_read_name(fds.get()))
    ++count;
  return count - 1;  // the directory's own
}

// The fewest descriptors any report saw. With a connection per call, the
// socket of the last call's connection may still be closing in GDBus's worker
// thread when a report is taken, longer the busier the machine: a report
// waits for that, up to two seconds, so that a socket still closing at one
// report and gone at another is not taken for growth.
int fewest_descriptors = 1 << 20;

// Resident memory of the process's own making (heap, stacks), from
// /proc/self/status. Resident pages of mapped files are left out: code of
// GLib's first run on a rarer path, under load, adds them, and the kernel
// may drop and reread them at any time.
long anonymous_resident_kib() {
  gchar *contents = nullptr;
  g_file_get_contents("/proc/self/status", &contents, nullptr, nullptr);
  OwnedString status{contents};
  const char *line = status ? std::strstr(status.get(), "RssAnon:") : nullptr;
  long kib = -1;
  if (line)
    std::sscanf(line, "RssAnon: %ld kB", &kib);
  return kib;
}

// The heap in use once it has stopped moving. With a connection per call,
// GDBus's worker thread frees what it held of the last call's connection
// (its buffers come to several KiB) a little after the socket has closed;
// where that thread has a core of its own it is often still doing so when a
// report is taken, and the heap read then can be 15 KiB above the next
// one's. What a call leaves behind stays, however long a report waits.
double settled_heap_kib() {
  size_t heap = mallinfo2().uordblks;
  for (int i = 0; i < 100; ++i) {
    g_usleep(10 * G_TIME_SPAN_MILLISECOND);
    size_t again = std::exchange(heap, mallinfo2().uordblks);
    if (again == heap)
      break;
  }
  return heap / 1024.0;
}

Sample sample() {
  int descriptors = open_descriptors();
  for (int i = 0; i < 200 && descriptors > fewest_descriptors; ++i) {
    g_usleep(10 * G_TIME_SPAN_MILLISECOND);
    descriptors = open_descriptors();
  }
  fewest_descriptors = std::min(fewest_descriptors, descriptors);
  return {settled_heap_kib(), anonymous_resident_kib(), descriptors};
}

void report(long calls, const Sample &s) {
  std::printf("%8ld calls %8.1f %12ld %4d\n", calls, s.heap_kib, s.resident_kib, s.descriptors);
  std::fflush(stdout);
}

// One of the library's calls, chosen by the call's number; all must succeed.
bool call(long i) {
  gint32 port = static_cast<gint32>(i % 8);
  gboolean answer = FALSE;
  guint32 count = 0;
  ErrorSlot error;
  bool ok = false;
  switch (i % 4) {
    case 0: ok = virtual_input_port_activate(port, &answer, error.out()); break;
    case 1: ok = virtual_input_port_activate_duration(port, 60000, &answer, error.out()); break;
    case 2: ok = virtual_input_port_deactivate(port, &answer, error.out()); break;
    case 3: ok = virtual_input_number_of_ports(&count, error.out()); break;
  }
  if (!ok)
    print_error("call %ld failed: %s", i, error.get()->message);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  gboolean hold_bus = FALSE;
  gchar **arguments = nullptr;
  const GOptionEntry entries[] = {
      {"hold-bus", 0, 0, G_OPTION_ARG_NONE, &hold_bus,
       "Hold the system bus for the whole run, as an application can", nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, &arguments, nullptr, nullptr},
      {}};
  bool parsed = bench::parse_options("soak", "[CALLS]",
                                     "Makes CALLS mixed calls (default 150000, at least 10010) "
                                     "and judges what grows over the second half.",
                                     entries, false, &argc, &argv);
  OwnedStrv owned_arguments{arguments};
  if (!parsed)
    return bench::kExitUsage;
  gint64 calls = 150000;
  if (arguments && arguments[0] && arguments[1])
    return bench::usage_error("unexpected argument %s", quote_argument(arguments[1]).get());
  // Each tenth of the run must come after the first report.
  if (arguments && arguments[0] &&
      !bench::parse_count("CALLS", arguments[0], kReports * (kFirstReport + 1), G_MAXINT32,
                          &calls))
    return bench::kExitUsage;
  const long step = calls / kReports;
  const long judged_from = step * (kReports / 2);

  std::printf("%s\n", hold_bus ? "the process holds the bus" : "a bus connection per call");
  std::printf("%14s %8s %12s %4s\n", "", "heap KiB", "anon RSS KiB", "fds");
  ErrorSlot error;
  OwnedConnection bus{hold_bus ? g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error.out())
                               : nullptr};
  if (hold_bus && !bus) {
    print_error("cannot hold the system bus: %s", error.get()->message);
    return 1;
  }
  long failures = 0;
  Sample judged{}, end{};
  for (long i = 1; i <= calls; ++i) {
    if (!call(i))
      ++failures;
    if (i != kFirstReport && i % step != 0)
      continue;
    end = sample();
    report(i, end);
    if (i == judged_from)
      judged = end;
  }
  bus.reset();

  const long judged_calls = calls - judged_from;
  const double heap_growth = end.heap_kib - judged.heap_kib;
  const long resident_growth = end.resident_kib - judged.resident_kib;
  const int descriptor_growth = end.descriptors - judged.descriptors;
  const double allowed_heap_growth =
      kHeapRoomKiB + (hold_bus ? 0 : kAllowedResidueBytesPerCall * judged_calls / 1024);
  // The judged growth, a call's share of it and the allowance, under the
  // columns they belong to.
  std::printf("%-14s %+8.1f %+12ld %+4d\n", "second half", heap_growth, resident_growth,
              descriptor_growth);
  if (kMemoryIsMeaningful) {
    std::printf("%-14s %+8.2f %+12.2f\n", "bytes a call", heap_growth * 1024 / judged_calls,
                resident_growth * 1024.0 / judged_calls);
    std::printf("%-14s %+8.1f %+12ld %+4d\n", "allowed", allowed_heap_growth,
                kAllowedResidentGrowthKiB, 0);
  } else {
    std::printf("memory not judged under ASan\n");
  }
  std::printf("%ld failed calls\n", failures);
  bool ok = true;
  auto judge = [&ok](bool failed, const char *what) {
    if (failed) {
      std::printf("FAIL: %s\n", what);
      ok = false;
    }
  };
  judge(failures != 0, "calls failed");
  judge(kMemoryIsMeaningful && heap_growth > allowed_heap_growth,
        "heap grew beyond the allowance");
  judge(kMemoryIsMeaningful && resident_growth > kAllowedResidentGrowthKiB,
        "anonymous resident memory grew beyond the allowance");
  judge(descriptor_growth > 0, "descriptors grew");
  std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

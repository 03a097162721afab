// The service's memory stays bounded whatever one client sends: six-figure
// numbers of requests, recorded for the control interface, only logged, or
// held by a fault that answers late or never. Each case measures the
// simulator's resident memory after the first thousand requests and after
// the last, and prints both. VI_MEMORY_REQUESTS sets the number of requests
// for slow runs such as valgrind's; the default is the full load. Under
// AddressSanitizer, whose allocator pads every block and holds freed ones
// back, the numbers are printed but not judged.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bus-connection.h"
#include "child-process.h"
#include "fixtures.h"
#include "run-size.h"
#include "subprocess.h"
#include "glib-owners.h"
#include "simulator-names.h"

namespace vi::test {
namespace {

constexpr int kFirst = 1000;
constexpr int kChunk = 10000;  // requests between two measurements
constexpr gint64 kAllowedGrowthKiB = 4 * 1024;
// Calls in flight at once; fewer than the bus lets one caller have pending.
constexpr int kWindow = 32;

struct MemoryCase {
  const char *name;
  std::vector<std::string> args;
  const char *method;  // on port 3
  bool answered;       // whether the calls are answered
};

std::ostream &operator<<(std::ostream &out, const MemoryCase &c) { return out << c.name; }

const MemoryCase kMemoryCases[] = {
    {"Recorded", {"--control"}, names::kDeactivate, true},
    {"Logged", {}, names::kDeactivate, true},
    {"HeldUnanswered", {"--fault", "3:no-reply"}, names::kActivate, false},
    {"HeldLate", {"--fault", "3:delay=3600000"}, names::kActivate, false},
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kJudged = false;
#else
constexpr bool kJudged = true;
#endif

int requests() { return run_size("VI_MEMORY_REQUESTS", 200000); }

// The resident memory of process `pid`, in KiB (-1 if unknown).
gint64 resident_kib(const char *pid) {
  std::string status = std::string("/proc/") + pid + "/status";
  gchar *text = nullptr;
  if (!g_file_get_contents(status.c_str(), &text, nullptr, nullptr))
    return -1;
  OwnedString owned{text};
  const char *line = std::strstr(text, "\nVmRSS:");
  return line ? g_ascii_strtoll(line + std::strlen("\nVmRSS:"), nullptr, 10) : -1;
}

class ServiceMemoryTest : public BusTest, public ::testing::WithParamInterface<MemoryCase> {
 protected:
  // Sends `count` requests to port 3, kWindow at a time, each batch
  // answered before the next, or paced by a call that is answered.
  void send(GDBusConnection *connection, int count) {
    const MemoryCase &c = GetParam();
    std::string port = std::string(names::kPortBasePath) + "/3";
    for (int sent = 0; sent < count; sent += kWindow) {
      int batch = MIN(kWindow, count - sent);
      int answered = 0;
      for (int i = 0; i < batch; ++i)
        g_dbus_connection_call(
            connection, names::kBusName, port.c_str(), names::kPortInterface, c.method, nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            c.answered ? [](GObject *, GAsyncResult *, gpointer done) { ++*static_cast<int *>(done); }
                       : GAsyncReadyCallback{},
            &answered);
      if (c.answered) {
        iterate_until(context_.get(), [&] { return answered == batch; }, kWaitMs);
        ASSERT_EQ(answered, batch) << "no answer within " << kWaitMs << " ms";
      } else {
        ErrorSlot error;
        OwnedVariant count_reply{g_dbus_connection_call_sync(
            connection, names::kBusName, names::kRootPath, names::kPropertiesInterface,
            names::kGet, g_variant_new("(ss)", names::kRootInterface, names::kMaxPorts), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kWaitMs, nullptr, error.out())};
        ASSERT_TRUE(count_reply) << error.get()->message;
      }
    }
  }

  OwnedMainContext context_{g_main_context_new()};
};

TEST_P(ServiceMemoryTest, StaysBounded) {
  std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
  argv.insert(argv.end(), {"--address", bus().address()});
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  Child simulator(argv);
  ASSERT_TRUE(simulator.wait_for_line("serving", 0));
  const char *pid = g_subprocess_get_identifier(simulator.process());
  ASSERT_TRUE(pid);

  PushedContext pushed(context_.get());
  ErrorSlot error;
  OwnedConnection client{connect_to_address(bus().address().c_str(), error.out())};
  ASSERT_TRUE(client) << error.get()->message;
  ASSERT_NO_FATAL_FAILURE(send(client.get(), kFirst));
  gint64 after_first = resident_kib(pid);
  ASSERT_GT(after_first, 0);
  // Measured on the way too: memory that grows fails the test early, before
  // what grows can slow the simulator down.
  const int total = requests();
  int sent = kFirst;
  gint64 now = after_first;
  while (sent < total && (!kJudged || now - after_first <= kAllowedGrowthKiB)) {
    int chunk = MIN(kChunk, total - sent);
    ASSERT_NO_FATAL_FAILURE(send(client.get(), chunk));
    sent += chunk;
    now = resident_kib(pid);
  }
  std::printf("[ MEMORY   ] %s: %" G_GINT64_FORMAT " KiB after %d requests, %" G_GINT64_FORMAT
              " KiB after %d%s\n",
              GetParam().name, after_first, kFirst, now, sent,
              kJudged ? "" : " (not judged under AddressSanitizer)");
  if (kJudged) {
    EXPECT_LE(now - after_first, kAllowedGrowthKiB);
  }
  EXPECT_EQ(simulator.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Clients, ServiceMemoryTest, ::testing::ValuesIn(kMemoryCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vi::test

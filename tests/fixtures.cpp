/*
 * Counts GLib warnings across the process and fails a test during which the count moved. The count
 * only grows, so a test compares it with its own snapshot from set-up. Nothing is counted until
 * install_glib_warning_counter() has run.
 */
#include "fixtures.h"

#include <atomic>

#include "simulator-names.h"

namespace vi::test {

namespace {
// Atomic because GLib can log from other threads, such as GDBus's worker.
std::atomic<unsigned> warnings{0};

GLogWriterOutput count_warnings(GLogLevelFlags level, const GLogField *fields, gsize n_fields,
                                gpointer) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
    ++warnings;
  return g_log_writer_default(level, fields, n_fields, nullptr);
}
}  // namespace

unsigned glib_warnings() { return warnings.load(); }
// GLib lets a process set its log writer only once, so a second call is an error.
void install_glib_warning_counter() { g_log_set_writer_func(count_warnings, nullptr, nullptr); }

void BusTest::SetUp() {
  if (!bus().bus_running()) {
    ASSERT_NO_FATAL_FAILURE(bus().start_bus());
  }
  warnings_before_ = glib_warnings();
}

void BusTest::TearDown() {
  EXPECT_EQ(glib_warnings(), warnings_before_) << "GLib printed a warning or critical";
}

void BusTest::accept_warnings_so_far() { warnings_before_ = glib_warnings(); }

void ServiceTest::SetUpTestSuite() {
  TestBus &bus = TestBus::instance();
  if (!bus.bus_running()) {
    ASSERT_NO_FATAL_FAILURE(bus.start_bus());
  }
  if (!bus.simulator()) {
    ASSERT_NO_FATAL_FAILURE(bus.start_simulator());
  }
}

void ServiceTest::TearDownTestSuite() {
  TestBus &bus = TestBus::instance();
  if (bus.simulator()) {
    EXPECT_EQ(bus.stop_simulator(), 0) << "the simulator did not exit cleanly";
  }
}

void ServiceTest::SetUp() {
  // The snapshot comes first, so a warning logged here while the simulator restarts or resets
  // counts against this test.
  ASSERT_NO_FATAL_FAILURE(BusTest::SetUp());
  if (!bus().simulator()) {
    ASSERT_NO_FATAL_FAILURE(bus().start_simulator());
  }
  bus().control(names::kReset, nullptr);
}

void ServiceTest::set_fault(const char *target, const char *fault) {
  bus().control(names::kSetFault, g_variant_new("(ss)", target, fault));
}

void ServiceTest::set_max_ports(guint32 ports) {
  bus().control(names::kSetMaxPorts, g_variant_new("(u)", ports));
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
  // The old value is copied before g_setenv, which may invalidate this pointer; had_old_ tells an
  // unset variable from an empty one.
  const char *old = g_getenv(name);
  had_old_ = old != nullptr;
  if (old)
    old_ = old;
  g_setenv(name, value, TRUE);
}

ScopedEnv::~ScopedEnv() {
  if (had_old_)
    g_setenv(name_.c_str(), old_.c_str(), TRUE);
  else
    g_unsetenv(name_.c_str());
}

}  // namespace vi::test

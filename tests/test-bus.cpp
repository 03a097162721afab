#include "test-bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>

#include "bus-connection.h"
#include "simulator-names.h"

namespace vi::test {

namespace {

std::string message_of(const ErrorSlot &error) {
  return error ? error.get()->message : "no error";
}

}  // namespace

TestBus &TestBus::instance() {
  static TestBus bus;
  return bus;
}

TestBus::TestBus() : context_(g_main_context_new()) {}

// Members die in reverse order of declaration, which would drop the inspector first. The resets
// put the simulator ahead of it, and both ahead of the daemon and the context.
TestBus::~TestBus() {
  simulator_.reset();
  inspector_.reset();
}

void TestBus::start_bus() {
  if (daemon_.running())
    return;
  ErrorSlot error;
  gchar *text = nullptr;
  const char *path = g_getenv("VI_TEST_BUS_CONFIG");
  ASSERT_TRUE(g_file_get_contents(path ? path : config_.c_str(), &text, nullptr, error.out()))
      << message_of(error);
  OwnedString config{text};
  ASSERT_TRUE(daemon_.start(config.get(), error.out())) << message_of(error);
  g_setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_.address().c_str(), TRUE);

  PushedContext fixture(context_.get());
  inspector_.reset(connect_to_address(daemon_.address().c_str(), error.out()));
  ASSERT_TRUE(inspector_) << message_of(error);
}

// The simulator goes first, because stop_simulator watches its name vanish through the inspector,
// which needs a live bus.
void TestBus::stop_bus() {
  if (simulator_) {
    EXPECT_EQ(stop_simulator(), 0) << "the simulator did not exit cleanly";
  }
  inspector_.reset();
  if (daemon_.running()) {
    EXPECT_EQ(daemon_.stop(), 0) << "the bus daemon did not exit cleanly";
  }
}

// Sends the simulator no signal: it has to end by itself once the bus is lost. Returns -1 if none
// was running. The inspector is gone afterwards, so start_bus must run again before any control
// call.
int TestBus::kill_bus_under_simulator() {
  inspector_.reset();
  if (daemon_.running()) {
    EXPECT_EQ(daemon_.stop(), 0);
  }
  int status = simulator_ ? simulator_->wait() : -1;
  simulator_.reset();
  return status;
}

void TestBus::start_simulator(const std::vector<std::string> &extra) {
  ASSERT_TRUE(daemon_.running()) << "no bus";
  ASSERT_FALSE(simulator_) << "the simulator runs already";
  std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
  argv.insert(argv.end(), {"--address", daemon_.address(), "--control"});
  argv.insert(argv.end(), extra.begin(), extra.end());
  {
    PushedContext fixture(context_.get());
    simulator_ = std::make_unique<Child>(argv);
  }
  ASSERT_TRUE(simulator_->running());
  ASSERT_TRUE(wait_for_name(true, kWaitMs)) << "the simulator did not take its name";
}

int TestBus::stop_simulator() {
  if (!simulator_)
    return -1;
  int status = simulator_->stop(SIGTERM);
  simulator_.reset();
  // The daemon may notice the closed connection a little after the process has ended. Without this
  // wait, a following start_simulator could take the old owner of the name for the new one.
  EXPECT_TRUE(wait_for_name(false, kWaitMs));
  return status;
}

// Runs a single blocking iteration, so it returns early if another source is ready; the timer only
// bounds the wait. Callers therefore loop against a deadline of their own.
void TestBus::pause(int ms) {
  OwnedSource tick{g_timeout_source_new(ms)};
  g_source_set_callback(tick.get(), [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(tick.get(), context_.get());
  g_main_context_iteration(context_.get(), TRUE);
}

bool TestBus::wait_for_name(bool present, int timeout_ms) {
  // `known` stays false until the bus has first reported. Without it, waiting for absence would
  // succeed at once on the initial `present = false`.
  struct Watch {
    bool known = false;
    bool present = false;
  } watch;
  PushedContext fixture(context_.get());
  {
    OwnedNameWatch name{g_bus_watch_name_on_connection(
        inspector_.get(), names::kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection *, const char *, const char *, gpointer data) {
          *static_cast<Watch *>(data) = Watch{true, true};
        },
        [](GDBusConnection *, const char *, gpointer data) {
          *static_cast<Watch *>(data) = Watch{true, false};
        },
        &watch, nullptr)};
    // The monotonic clock counts microseconds: 200 ms adds 200000. The constant is 64 bits wide,
    // so the product is not computed in int.
    gint64 deadline = g_get_monotonic_time() + timeout_ms * G_TIME_SPAN_MILLISECOND;
    // The watch reports the current owner first, then each change; wake now
    // and then to notice the deadline or a simulator that died before taking
    // the name.
    while (g_get_monotonic_time() < deadline) {
      pause(50);
      if (watch.known && watch.present == present)
        break;
      if (present && simulator_ && !g_subprocess_get_identifier(simulator_->process()))
        break;
    }
  }
  // What the watch's removal queued runs here, while `watch` still exists.
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
  return watch.known && watch.present == present;
}

// A floating `parameters` is consumed by the call. A failure is only an EXPECT, so the test goes
// on and callers must cope with an empty reply.
OwnedVariant TestBus::control(const char *method, GVariant *parameters) {
  ErrorSlot error;
  OwnedVariant reply{g_dbus_connection_call_sync(
      inspector_.get(), names::kBusName, names::kControlPath, names::kControlInterface, method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
  EXPECT_TRUE(reply) << method << ": " << message_of(error);
  return reply;
}

std::vector<TestBus::Request> TestBus::take_requests(guint32 *dropped) {
  std::vector<Request> requests;
  OwnedVariant reply = control(names::kTakeRecord, nullptr);
  if (!reply)
    return requests;
  OwnedVariant list{g_variant_get_child_value(reply.get(), 0)};
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const char *path, *method, *kind;
  guint32 duration, delay_ms;
  GVariant *answer;
  // The "&s" strings are borrowed from `list` and copied into the Request. Each "v" arrives as a
  // new reference, which the OwnedVariant takes over.
  while (g_variant_iter_next(&iter, "(&s&su&svu)", &path, &method, &duration, &kind, &answer,
                             &delay_ms))
    requests.push_back(Request{path, method, duration, kind, OwnedVariant{answer}, delay_ms});
  OwnedVariant count{g_variant_get_child_value(reply.get(), 1)};
  guint32 older = g_variant_get_uint32(count.get());
  if (dropped)
    *dropped = older;
  else
    EXPECT_EQ(older, 0u) << "the simulator's record dropped requests";
  return requests;
}

std::string TestBus::Request::answer_text() const {
  OwnedString text{g_variant_print(answer.get(), TRUE)};
  return text.get();
}

bool TestBus::is_active(guint32 port) {
  OwnedVariant reply = control(names::kIsActive, g_variant_new("(u)", port));
  // GVariant writes a "b" as a gboolean, which is wider than bool. After a failed call this stays
  // FALSE, and control has already failed the test.
  gboolean active = FALSE;
  if (reply)
    g_variant_get(reply.get(), "(b)", &active);
  return active;
}

// Asks before it looks at the clock, so even a time-out of 0 gets one query.
bool TestBus::wait_until_inactive(guint32 port, int timeout_ms) {
  gint64 deadline = g_get_monotonic_time() + timeout_ms * G_TIME_SPAN_MILLISECOND;
  for (;;) {
    if (!is_active(port))
      return true;
    if (g_get_monotonic_time() >= deadline)
      return false;
    pause(5);
  }
}

// GDBus's worker thread may drop the last reference after the deadline, so
// each record lives as long as the program.
void wait_until_the_shared_bus_is_gone() {
  struct Release {
    std::mutex mutex;
    std::condition_variable went;
    bool gone = false;
  };
  // A deque never moves its elements when it grows at the end, so the pointers given to earlier
  // weak references stay valid, and the mutex need not be movable.
  static std::deque<Release> releases;
  Release &release = releases.emplace_back();
  OwnedConnection shared{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  ASSERT_TRUE(shared);
  g_object_weak_ref(
      G_OBJECT(shared.get()),
      [](gpointer data, GObject *) {
        auto *noted = static_cast<Release *>(data);
        std::lock_guard<std::mutex> lock(noted->mutex);
        noted->gone = true;
        noted->went.notify_all();
      },
      &release);
  // Our own reference must go, or the wait could not succeed. It goes before the lock is taken: if
  // it is the last one, the callback runs in this thread and locks the same mutex.
  shared.reset();
  std::unique_lock<std::mutex> lock(release.mutex);
  // The predicate also covers a release that was noted before the wait began.
  ASSERT_TRUE(release.went.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                    [&] { return release.gone; }))
      << "something still holds the shared connection";
}

}  // namespace vi::test

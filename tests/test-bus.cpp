#include "test-bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include "bus-connection.h"
#include "service-names.h"

namespace vi::test {

namespace {

std::vector<std::string> split_list(const std::string &list) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos)
      end = list.size();
    if (end > start)
      items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::string message_of(const ErrorSlot &error) {
  return error ? error.get()->message : "no error";
}

}  // namespace

Child::Child(const std::vector<std::string> &argv) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return;
  }
  std::vector<const char *> args;
  for (const std::string &arg : argv)
    args.push_back(arg.c_str());
  args.push_back(nullptr);

  {
    OwnedLauncher launcher{g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE)};
    g_subprocess_launcher_take_stdout_fd(launcher.get(), pipe_fds[1]);
    // A program sped up by faketime or run with a preload does not pass that on.
    for (const char *name : {"LD_PRELOAD", "FAKETIME", "QEMU_SET_ENV"})
      g_subprocess_launcher_unsetenv(launcher.get(), name);
    // A test program that dies takes its simulator with it. The signals that
    // the tests send act as they do by default, whoever started the tests: a
    // shell ignores SIGINT in the programs it runs in the background.
    g_subprocess_launcher_set_child_setup(
        launcher.get(),
        [](gpointer) {
          prctl(PR_SET_PDEATHSIG, SIGKILL);
          for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
            std::signal(signal, SIG_DFL);
        },
        nullptr, nullptr);
    ErrorSlot error;
    process_.reset(g_subprocess_launcher_spawnv(launcher.get(), args.data(), error.out()));
    if (!process_) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << message_of(error);
      close(pipe_fds[0]);
      return;
    }
  }  // the launcher closes our copy of the write end
  reader_ = std::thread(&Child::read_output, this, pipe_fds[0]);
}

Child::~Child() {
  if (process_) {
    g_subprocess_force_exit(process_.get());
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
  ended_ = true;
  if (reader_.joinable())
    reader_.join();
}

void Child::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // Once the child has ended, what it left in the pipe is read, and then
    // no more: a process that it started may hold the pipe open for long.
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 100) == 0) {
      if (ended_)
        break;
      continue;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    pending.append(buffer, n);
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
      lines_.push_back(pending.substr(0, newline));
      pending.erase(0, newline + 1);
    }
    changed_.notify_all();
  }
  close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  output_ended_ = true;
  changed_.notify_all();
}

size_t Child::mark() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

bool Child::wait_for_line(const std::string &text, size_t from, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t checked = from;
  bool found = false;
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (; checked < lines_.size(); ++checked)
      if (lines_[checked].find(text) != std::string::npos)
        return found = true;
    return output_ended_;
  });
  return found;
}

std::string Child::output() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const std::string &line : lines_)
    all += line + "\n";
  return all;
}

int Child::stop(int signal) {
  if (!process_)
    return -1;
  g_subprocess_send_signal(process_.get(), signal);
  return wait();
}

int Child::wait() {
  if (!process_)
    return -1;
  g_subprocess_wait(process_.get(), nullptr, nullptr);
  int status = exit_status(process_.get());
  process_.reset();
  ended_ = true;
  if (reader_.joinable())
    reader_.join();
  return status;
}

TestBus &TestBus::instance() {
  static TestBus bus;
  return bus;
}

TestBus::TestBus() : context_(g_main_context_new()) {}

TestBus::~TestBus() {
  simulator_.reset();
  inspector_.reset();
}

std::vector<std::string> TestBus::program(const std::string &path) {
  std::vector<std::string> argv = split_list(VI_TEST_EMULATOR);
  argv.push_back(path);
  return argv;
}

void TestBus::start_bus() {
  if (daemon_.running())
    return;
  ErrorSlot error;
  gchar *text = nullptr;
  ASSERT_TRUE(g_file_get_contents(VI_TEST_BUS_CONFIG, &text, nullptr, error.out()))
      << message_of(error);
  OwnedString config{text};
  ASSERT_TRUE(daemon_.start(config.get(), error.out())) << message_of(error);
  g_setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_.address().c_str(), TRUE);

  PushedContext fixture(context_.get());
  inspector_.reset(connect_to_address(daemon_.address().c_str(), error.out()));
  ASSERT_TRUE(inspector_) << message_of(error);
}

void TestBus::stop_bus() {
  if (simulator_) {
    EXPECT_EQ(stop_simulator(), 0) << "the simulator did not exit cleanly";
  }
  inspector_.reset();
  if (daemon_.running()) {
    EXPECT_EQ(daemon_.stop(), 0) << "the bus daemon did not exit cleanly";
  }
}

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
  std::vector<std::string> argv = program(VI_TEST_SIMULATOR);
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
  EXPECT_TRUE(wait_for_name(false, kWaitMs));
  return status;
}

void TestBus::pause(int ms) {
  OwnedSource tick{g_timeout_source_new(ms)};
  g_source_set_callback(tick.get(), [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(tick.get(), context_.get());
  g_main_context_iteration(context_.get(), TRUE);
}

bool TestBus::wait_for_name(bool present, int timeout_ms) {
  struct Watch {
    bool known = false;
    bool present = false;
  } watch;
  PushedContext fixture(context_.get());
  guint id = g_bus_watch_name_on_connection(
      inspector_.get(), names::kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection *, const char *, const char *, gpointer data) {
        *static_cast<Watch *>(data) = Watch{true, true};
      },
      [](GDBusConnection *, const char *, gpointer data) {
        *static_cast<Watch *>(data) = Watch{true, false};
      },
      &watch, nullptr);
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
  g_bus_unwatch_name(id);
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
  return watch.known && watch.present == present;
}

OwnedVariant TestBus::control(const char *method, GVariant *parameters) {
  ErrorSlot error;
  OwnedVariant reply{g_dbus_connection_call_sync(
      inspector_.get(), names::kBusName, names::kControlPath, names::kControlInterface, method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
  EXPECT_TRUE(reply) << method << ": " << message_of(error);
  return reply;
}

std::vector<TestBus::Request> TestBus::take_requests() {
  std::vector<Request> requests;
  OwnedVariant reply = control(names::kTakeRequests, nullptr);
  if (!reply)
    return requests;
  OwnedVariant list{g_variant_get_child_value(reply.get(), 0)};
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const char *path, *method, *answer;
  guint32 duration;
  while (g_variant_iter_next(&iter, "(&s&su&s)", &path, &method, &duration, &answer))
    requests.push_back(Request{path, method, duration, answer});
  return requests;
}

bool TestBus::is_active(guint32 port) {
  OwnedVariant reply = control(names::kIsActive, g_variant_new("(u)", port));
  gboolean active = FALSE;
  if (reply)
    g_variant_get(reply.get(), "(b)", &active);
  return active;
}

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

namespace {
std::atomic<unsigned> warnings{0};

GLogWriterOutput count_warnings(GLogLevelFlags level, const GLogField *fields, gsize n_fields,
                                gpointer) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
    ++warnings;
  return g_log_writer_default(level, fields, n_fields, nullptr);
}
}  // namespace

unsigned glib_warnings() { return warnings.load(); }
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

#include "test-bus.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include "run-program.h"
#include "service-names.h"

namespace vi::test {

namespace {

constexpr int kStartTimeoutMs = 30000;  // generous: the simulator may run under an emulator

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

}  // namespace

Child::Child(const std::vector<std::string> &argv, GMainContext *context) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return;
  }
  std::vector<const char *> args;
  for (const std::string &arg : argv)
    args.push_back(arg.c_str());
  args.push_back(nullptr);

  g_main_context_push_thread_default(context);
  GSubprocessLauncher *launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_take_stdout_fd(launcher, pipe_fds[1]);
  // A program sped up by faketime or run with a preload does not pass that on.
  for (const char *name : {"LD_PRELOAD", "FAKETIME", "QEMU_SET_ENV"})
    g_subprocess_launcher_unsetenv(launcher, name);
  // A test program that dies takes its bus and simulator with it.
  g_subprocess_launcher_set_child_setup(
      launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, nullptr);
  GError *error = nullptr;
  process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);  // closes our copy of the write end
  g_main_context_pop_thread_default(context);
  if (!process_) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
    g_error_free(error);
    close(pipe_fds[0]);
    return;
  }
  reader_ = std::thread(&Child::read_output, this, pipe_fds[0]);
}

Child::~Child() {
  if (process_) {
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  if (reader_.joinable())
    reader_.join();
}

void Child::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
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

bool Child::wait_for_line(const std::string &text, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t checked = 0;
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (; checked < lines_.size(); ++checked)
      if (lines_[checked].find(text) != std::string::npos)
        return true;
    return output_ended_;
  }) && !(output_ended_ && checked == lines_.size());
}

std::string Child::read_line(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&] { return next_line_ < lines_.size() || output_ended_; }) ||
      next_line_ == lines_.size())
    return "";
  return lines_[next_line_++];
}

int Child::stop(int signal) {
  if (!process_)
    return -1;
  g_subprocess_send_signal(process_, signal);
  return wait();
}

int Child::wait() {
  if (!process_)
    return -1;
  g_subprocess_wait(process_, nullptr, nullptr);
  int status = exit_status(process_);
  g_object_unref(process_);
  process_ = nullptr;
  if (reader_.joinable())
    reader_.join();
  return status;
}

TestBus &TestBus::instance() {
  static TestBus bus;
  return bus;
}

TestBus::TestBus() : context_(g_main_context_new()) {
  OwnedString directory{g_dir_make_tmp("virtual-input-test-XXXXXX", nullptr)};
  directory_ = directory.get();
}

std::vector<std::string> TestBus::program(const std::string &path) {
  std::vector<std::string> argv = split_list(VI_TEST_EMULATOR);
  argv.push_back(path);
  return argv;
}

void TestBus::start_bus() {
  if (daemon_)
    return;
  std::string socket = directory_ + "/system_bus_socket";
  g_unlink(socket.c_str());
  daemon_ = std::make_unique<Child>(
      std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1",
                               std::string("--config-file=") + VI_TEST_BUS_CONFIG,
                               "--address=unix:path=" + socket},
      context_);
  // The daemon prints its address once it listens.
  address_ = daemon_->read_line(kStartTimeoutMs);
  ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";
  g_setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), TRUE);

  GError *error = nullptr;
  g_main_context_push_thread_default(context_);
  inspector_.reset(g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  g_main_context_pop_thread_default(context_);
  ASSERT_TRUE(inspector_) << error->message;
}

TestBus::~TestBus() {
  simulator_.reset();
  daemon_.reset();
  g_unlink((directory_ + "/system_bus_socket").c_str());
  g_rmdir(directory_.c_str());
  g_main_context_unref(context_);
}

void TestBus::stop_bus() {
  if (simulator_)
    stop_simulator();
  inspector_.reset();
  if (daemon_) {
    EXPECT_EQ(daemon_->stop(SIGTERM), 0);
  }
  daemon_.reset();
  g_unlink((directory_ + "/system_bus_socket").c_str());
}

int TestBus::kill_bus_under_simulator() {
  inspector_.reset();
  if (daemon_) {
    EXPECT_EQ(daemon_->stop(SIGTERM), 0);
  }
  daemon_.reset();
  int status = simulator_ ? simulator_->wait() : -1;
  simulator_.reset();
  return status;
}

void TestBus::start_simulator(const std::vector<std::string> &extra) {
  ASSERT_TRUE(daemon_) << "no bus";
  ASSERT_FALSE(simulator_) << "the simulator runs already";
  std::vector<std::string> argv = program(VI_TEST_SIMULATOR);
  argv.insert(argv.end(), {"--address", address_, "--control"});
  argv.insert(argv.end(), extra.begin(), extra.end());
  simulator_ = std::make_unique<Child>(argv, context_);
  ASSERT_TRUE(simulator_->running());
  ASSERT_TRUE(wait_for_name(true, kStartTimeoutMs)) << "the simulator did not take its name";
}

int TestBus::stop_simulator() {
  if (!simulator_)
    return -1;
  int status = simulator_->stop(SIGTERM);
  simulator_.reset();
  EXPECT_TRUE(wait_for_name(false, kStartTimeoutMs));
  return status;
}

bool TestBus::wait_for_name(bool present, int timeout_ms) {
  struct Watch {
    bool known = false;
    bool present = false;
  } watch;
  g_main_context_push_thread_default(context_);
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
  // The watch reports the current owner first; wake now and then to notice
  // the deadline or a simulator that died before taking the name.
  while (g_get_monotonic_time() < deadline) {
    GSource *tick = g_timeout_source_new(50);
    g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, context_);
    g_main_context_iteration(context_, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    if (watch.known && watch.present == present)
      break;
    if (present && simulator_ && !g_subprocess_get_identifier(simulator_->process()))
      break;
  }
  g_bus_unwatch_name(id);
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  return watch.present == present;
}

OwnedVariant TestBus::control(const char *method, GVariant *parameters) {
  GError *error = nullptr;
  OwnedVariant reply{g_dbus_connection_call_sync(
      inspector_.get(), names::kBusName, "/com/velm/VirtualInput/Simulator",
      "com.velm.VirtualInput.Simulator", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, &error)};
  EXPECT_TRUE(reply) << method << ": " << (error ? error->message : "");
  g_clear_error(&error);
  return reply;
}

std::vector<TestBus::Request> TestBus::take_requests() {
  std::vector<Request> requests;
  OwnedVariant reply = control("TakeRequests", nullptr);
  if (!reply)
    return requests;
  GVariantIter *iter = nullptr;
  g_variant_get(reply.get(), "(a(ssus))", &iter);
  const char *path, *method, *answer;
  guint32 duration;
  while (g_variant_iter_next(iter, "(&s&su&s)", &path, &method, &duration, &answer))
    requests.push_back(Request{path, method, duration, answer});
  g_variant_iter_free(iter);
  return requests;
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

void ServiceTest::SetUp() {
  if (!bus().bus_running()) {
    ASSERT_NO_FATAL_FAILURE(bus().start_bus());
  }
  if (!bus().simulator()) {
    ASSERT_NO_FATAL_FAILURE(bus().start_simulator());
  }
  bus().control("Reset", nullptr);
  warnings_before_ = glib_warnings();
}

void ServiceTest::TearDown() {
  EXPECT_EQ(glib_warnings(), warnings_before_) << "GLib printed a warning or critical";
}

void ServiceTest::set_fault(const char *target, const char *fault) {
  bus().control("SetFault", g_variant_new("(ss)", target, fault));
}

void ServiceTest::set_max_ports(guint32 ports) {
  bus().control("SetMaxPorts", g_variant_new("(u)", ports));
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

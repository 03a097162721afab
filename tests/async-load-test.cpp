// A thousand asynchronous calls outstanding against a service that never
// answers: they hold no thread, the process's other GIO work goes on
// meanwhile, and once cancelled every one ends once and is let go.
#include <dirent.h>
#include <gtest/gtest.h>
#include <virtualinput-async.h>

#include <vector>

#include "async-calls.h"
#include "fixtures.h"
#include "run-size.h"

namespace vi::test {
namespace {

// VI_ASYNC_OUTSTANDING sets another number, for slow runs such as valgrind's.
int outstanding_calls() { return run_size("VI_ASYNC_OUTSTANDING", 1000); }
// GLib's shared worker pool opens each call's connection (g_bus_get runs
// GDBus's initialisation there, briefly): it may grow by this much, up to
// its own size, but never with the number of calls.
constexpr int kWorkerPoolSize = 16;

int count_threads() {
  int count = 0;
  DIR *tasks = opendir("/proc/self/task");
  while (dirent *entry = readdir(tasks))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(tasks);
  return count;
}

// The program's bus lets a connection wait for more replies than the
// system bus's 128; named as the program starts, before its bus does.
[[maybe_unused]] const bool kManyRepliesBus = [] {
  TestBus::instance().use_config(VI_TEST_MANY_REPLIES_BUS_CONFIG);
  return true;
}();

using AsyncLoadTest = AsyncTest;

TEST_F(AsyncLoadTest, OutstandingCallsHoldNoThreadAndOtherWorkRuns) {
  set_fault("1", "no-reply");
  int threads_before = count_threads();
  OwnedCancellable cancellable{g_cancellable_new()};
  const size_t count = static_cast<size_t>(outstanding_calls());
  std::vector<Outcome> outcomes(count);
  for (Outcome &outcome : outcomes) {
    outcome.finish = finish_port<virtual_input_port_activate_finish>;
    virtual_input_port_activate_async(1, cancellable.get(), record_outcome, &outcome);
  }

  // Meanwhile a timer and a file read on GLib's worker pool, both due now.
  bool timer_fired = false;
  OwnedSource timer{g_timeout_source_new(50)};
  g_source_set_callback(
      timer.get(),
      [](gpointer fired) -> gboolean {
        *static_cast<bool *>(fired) = true;
        return G_SOURCE_REMOVE;
      },
      &timer_fired, nullptr);
  g_source_attach(timer.get(), context_.get());
  struct FileRead {
    bool done = false;
    bool ok = false;
  } read;
  OwnedFile file{g_file_new_for_path("/proc/self/status")};
  g_file_load_contents_async(
      file.get(), nullptr,
      [](GObject *source, GAsyncResult *result, gpointer data) {
        auto &outcome = *static_cast<FileRead *>(data);
        gchar *contents = nullptr;
        outcome.ok = g_file_load_contents_finish(G_FILE(source), result, &contents, nullptr,
                                                 nullptr, nullptr);
        OwnedString owned{contents};
        outcome.done = true;
      },
      &read);

  // Every call has reached the service, which holds it.
  OwnedSource tick = attach_tick(context_.get(), 10);
  size_t requests = 0;
  int most_threads = 0;
  ASSERT_TRUE(iterate_until(
      context_.get(),
      [&] {
        requests += bus().take_requests().size();
        most_threads = std::max(most_threads, count_threads());
        return requests == count && timer_fired && read.done;
      },
      kWaitMs))
      << requests << " requests, timer " << timer_fired << ", file read " << read.done;
  EXPECT_TRUE(read.ok);
  EXPECT_LE(most_threads - threads_before, kWorkerPoolSize)
      << threads_before << " threads before the calls, " << most_threads << " at most while "
      << count << " were outstanding";
  for (const Outcome &outcome : outcomes)
    ASSERT_FALSE(outcome.done()) << outcome.describe();

  g_cancellable_cancel(cancellable.get());
  run_ready_sources(context_.get());
  for (const Outcome &outcome : outcomes) {
    ASSERT_EQ(outcome.runs, 1);
    EXPECT_TRUE(g_error_matches(outcome.error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        << outcome.describe();
  }
  ASSERT_TRUE(iterate_until(
      context_.get(),
      [&] {
        for (const Outcome &outcome : outcomes)
          if (!outcome.released)
            return false;
        return true;
      },
      kWaitMs))
      << "GIO kept some of the cancelled calls";
  for (const Outcome &outcome : outcomes)
    EXPECT_EQ(outcome.runs, 1);
}

}  // namespace
}  // namespace vi::test

// A call that drops the process's last system-bus connection. Dropping the
// last reference cancels the read that GDBus's worker thread keeps pending;
// in GLib 2.74, when that cancellation comes from another thread while the
// worker thread is just finishing a read, the read's cancellable source
// stays alive for good in the worker's main context. The reads that follow
// a call are the bus's answers to the proxy's unsubscriptions, so the call
// drops the connection right after the proxy, before any answer can come
// and before it runs the proxy's clean-up on its own context. A program of
// its own: the connection is process-wide.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "library-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

// What the connection's weak reference saw when the connection went.
struct Release {
  GThread *caller = nullptr;
  std::mutex mutex;
  std::condition_variable went;
  bool gone = false;
  GThread *thread = nullptr;
  GMainContext *context = nullptr;  // thread-default where it went
  bool clean_up_pending = false;    // on that context, if it went on the caller's thread
};

void note_release(gpointer data, GObject *) {
  auto *release = static_cast<Release *>(data);
  std::lock_guard<std::mutex> lock(release->mutex);
  release->gone = true;
  release->thread = g_thread_self();
  release->context = g_main_context_get_thread_default();
  // Only the caller's thread may look: no one iterates its contexts meanwhile.
  release->clean_up_pending = release->thread == release->caller && release->context &&
                              g_main_context_pending(release->context);
  release->went.notify_all();
}

class ConnectionReleaseTest : public ServiceTest, public ::testing::WithParamInterface<Function> {
 protected:
  enum class Outcome { kTooLate, kByWorker, kByCallBeforeCleanUp, kByCallAfterwards };

  // One call during which the test drops its own reference, so that the
  // call's release is the last.
  Outcome release_by_one_call() {
    // The worker thread may drop the last reference after the call has
    // returned, so each record lives as long as the program.
    static std::deque<Release> releases;
    Release &release = releases.emplace_back();
    release.caller = g_thread_self();
    GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    EXPECT_TRUE(connection);
    if (!connection)
      return Outcome::kTooLate;
    g_object_weak_ref(G_OBJECT(connection), note_release, &release);

    // The service answers late; meanwhile the call holds the connection too.
    set_fault(GetParam().is_count ? "count" : "1", "delay=300");
    size_t before_call = bus().simulator()->mark();
    GThread *dropper_thread = nullptr;
    std::thread dropper([&] {
      EXPECT_TRUE(bus().simulator()->wait_for_line(" after 300 ms", before_call));
      dropper_thread = g_thread_self();
      g_object_unref(connection);
    });
    ErrorSlot error;
    EXPECT_TRUE(GetParam().call(1, nullptr, error.out())) << (error ? error.get()->message : "");
    dropper.join();

    std::unique_lock<std::mutex> lock(release.mutex);
    release.went.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return release.gone; });
    EXPECT_TRUE(release.gone) << "something else still holds the connection";
    if (!release.gone || release.thread == dropper_thread)
      return Outcome::kTooLate;  // the call was over before the test let go
    if (release.thread != release.caller)
      return Outcome::kByWorker;
    return release.context && release.clean_up_pending ? Outcome::kByCallBeforeCleanUp
                                                       : Outcome::kByCallAfterwards;
  }
};

TEST_P(ConnectionReleaseTest, ConnectionGoesBeforeTheProxysCleanUp) {
  constexpr int kAttempts = 5;
  Outcome outcome = Outcome::kTooLate;
  for (int i = 0; i < kAttempts && outcome == Outcome::kTooLate; ++i)
    outcome = release_by_one_call();
  ASSERT_NE(outcome, Outcome::kTooLate) << "the call never made the last release";
  // GDBus's worker thread, writing the unsubscriptions, drops the last
  // reference itself; or the call drops it while its context still holds
  // the proxy's clean-up.
  EXPECT_NE(outcome, Outcome::kByCallAfterwards)
      << "the call released the connection after its context's clean-up";
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, ConnectionReleaseTest, ::testing::ValuesIn(kAllFunctions),
                         function_name);

}  // namespace
}  // namespace vi::test

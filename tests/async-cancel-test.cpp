// Cancelling an asynchronous call: its callback runs once, with
// G_IO_ERROR_CANCELLED, on the next iterations of its context, whatever the
// call was waiting for and whenever the cancel came; what GIO had started is
// handed back later, a late reply dropped. After each cancel a call is made
// again, to show that nothing the calls share (the process's connection and
// its opening) was harmed by it.
#include <gtest/gtest.h>
#include <virtualinput-async.h>

#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "async-calls.h"
#include "bus-monitor.h"
#include "fixtures.h"
#include "run-size.h"
#include "simulator-names.h"

namespace vi::test {
namespace {

// A source that cancels when it runs, made ready when the test chooses.
// Attached before what a step waits for can come, it is ahead of that on
// its context: made ready once the step's completion waits there too, both
// run in the same iteration, the cancel first.
class CancelWhenReady {
 public:
  CancelWhenReady(GMainContext *context, GCancellable *cancellable)
      : source_(g_source_new(&kFuncs, sizeof(GSource))) {
    g_source_set_callback(
        source_.get(),
        [](gpointer data) -> gboolean {
          g_cancellable_cancel(static_cast<GCancellable *>(data));
          return G_SOURCE_REMOVE;
        },
        cancellable, nullptr);
    g_source_attach(source_.get(), context);
  }

  void make_ready() { g_source_set_ready_time(source_.get(), 0); }

 private:
  static gboolean dispatch(GSource *, GSourceFunc callback, gpointer data) {
    return callback(data);
  }
  // GLib takes the table as mutable, never writing it.
  static inline GSourceFuncs kFuncs = {nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};

  OwnedSource source_;
};

// A program busy with other work while the call's step completes: it does
// not iterate its context until something is waiting there.
bool busy_until_pending(GMainContext *context) {
  gint64 deadline = g_get_monotonic_time() + kWaitMs * G_TIME_SPAN_MILLISECOND;
  while (!g_main_context_pending(context)) {
    if (g_get_monotonic_time() > deadline)
      return false;
    g_usleep(1000);
  }
  return true;
}

class AsyncCancelTest : public AsyncTest,
                        public ::testing::WithParamInterface<AsyncFunction> {
 protected:
  OwnedCancellable cancellable_{g_cancellable_new()};

  const char *target() const { return GetParam().twin.is_count ? "count" : "1"; }

  // Waits until the service has the call's request. The record is the
  // simulator's, not a source of this context: a tick makes the wait look.
  void wait_for_request() {
    OwnedSource tick = attach_tick(context_.get(), 5);
    std::vector<TestBus::Request> seen;
    ASSERT_TRUE(iterate_until(
        context_.get(),
        [&] {
          for (TestBus::Request &request : bus().take_requests())
            seen.push_back(std::move(request));
          return !seen.empty();
        },
        kWaitMs));
    EXPECT_EQ(seen.size(), 1u);
  }

  // Cancels, then checks that what is ready on the context at once ends the
  // call as cancelled, and that GIO lets go of the call afterwards.
  void cancel_and_expect_cancelled(Outcome &outcome) {
    ASSERT_FALSE(outcome.done()) << outcome.describe();
    g_cancellable_cancel(cancellable_.get());
    EXPECT_FALSE(outcome.done()) << "the callback ran inside g_cancellable_cancel";
    run_ready_sources(context_.get());
    expect_cancelled(outcome);
  }

  void expect_cancelled(Outcome &outcome) {
    ASSERT_TRUE(outcome.done()) << "not ended by cancelling";
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.answer, kUntouched);
    EXPECT_TRUE(g_error_matches(outcome.error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        << outcome.describe();
  }

  // A call made at once after a cancelled one ended, on a service without
  // faults, is answered and let go: the cancelled call may still hold what
  // they share (the connection's opening, which GLib gives every caller
  // alike).
  void expect_next_call_answered() {
    bus().control(names::kReset, nullptr);
    Outcome next;
    GetParam().call(1, nullptr, &next);
    EXPECT_TRUE(wait_for(context_.get(), next)) << "the call after the cancel never ended";
    EXPECT_TRUE(next.ok) << "the call after the cancel: " << next.describe();
    EXPECT_TRUE(wait_until_released(context_.get(), next));
  }

  // The call after the cancelled one is answered; then the cancelled call is
  // let go, once.
  void expect_ended_once(Outcome &outcome) {
    expect_next_call_answered();
    EXPECT_TRUE(wait_until_released(context_.get(), outcome));
    EXPECT_EQ(outcome.runs, 1);
  }
};

TEST_P(AsyncCancelTest, CancelledBeforeTheCallSendsNothing) {
  // Not even a connection: the process has none when the call is made.
  wait_until_the_shared_bus_is_gone();
  BusMonitor monitor(bus().address());
  g_cancellable_cancel(cancellable_.get());
  Outcome outcome;
  monitor.record(bus().inspector(), [&] {
    GetParam().call(1, cancellable_.get(), &outcome);
    EXPECT_FALSE(outcome.done());
    run_ready_sources(context_.get());
    expect_cancelled(outcome);
    EXPECT_TRUE(wait_until_released(context_.get(), outcome));
  });
  EXPECT_EQ(monitor.hellos(), 0) << "the cancelled call opened a connection";
  EXPECT_TRUE(bus().take_requests().empty());
  expect_ended_once(outcome);
}

TEST_P(AsyncCancelTest, CancelledRightAfterTheCall) {
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  cancel_and_expect_cancelled(outcome);
  expect_ended_once(outcome);
}

// A service that keeps the reply, for good or for longer than the call
// waits: the cancel ends the call, and a reply that comes later changes
// nothing.
struct HeldReply {
  const char *name;
  const char *fault;
  int reply_after_ms;  // 0: never
};

TEST_P(AsyncCancelTest, CancelledWhileTheServiceHoldsTheReply) {
  for (const HeldReply &held : {HeldReply{"never answered", "no-reply", 0},
                                HeldReply{"answered late", "delay=300", 300}}) {
    SCOPED_TRACE(held.name);
    set_fault(target(), held.fault);
    Outcome outcome;
    GetParam().call(1, cancellable_.get(), &outcome);
    ASSERT_NO_FATAL_FAILURE(wait_for_request());
    cancel_and_expect_cancelled(outcome);
    if (held.reply_after_ms > 0)
      iterate_until(context_.get(), [] { return false; }, 2 * held.reply_after_ms);
    expect_ended_once(outcome);
    cancellable_.reset(g_cancellable_new());
  }
}

TEST_P(AsyncCancelTest, CancelledWhileTheProxyIsMade) {
  // A service that holds its name and answers nothing: the proxy's property
  // fetch waits for it.
  Child *simulator = bus().simulator();
  ASSERT_TRUE(simulator->suspend());
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  // Whatever the call has got to in a moment; it cannot end meanwhile.
  iterate_until(context_.get(), [] { return false; }, 100);
  cancel_and_expect_cancelled(outcome);
  ASSERT_TRUE(simulator->resume());
  std::string reached;
  for (const TestBus::Request &request : bus().take_requests())
    reached += " " + request.path + " " + request.method + " (" + request.kind + ")";
  EXPECT_TRUE(reached.empty()) << "the call reached the service:" << reached;
  expect_ended_once(outcome);
}

// The steps of a call, each brought to where its completion is the next
// thing to come to the call's context.
enum class StepKind { connection, proxy, reply };
struct Step {
  const char *name;
  StepKind kind;
};
constexpr Step kSteps[] = {
    {"the connection", StepKind::connection},
    {"the proxy", StepKind::proxy},
    {"the reply", StepKind::reply},
};

TEST_P(AsyncCancelTest, CancelledInTheIterationOfAStepsCompletion) {
  // The program is busy while the step completes, and the cancel comes due
  // ahead of what then waits on the context: in the iteration that follows,
  // or in the k-th after it, for every k until the call has ended, since GIO
  // hands a step's result on through iterations of its own. The opening of
  // the connection, which is not given the call's cancellable, then comes
  // to its step in the cancel's iteration, before the cancellable's own
  // source has run. (A cancel from another thread brings the other steps
  // there: CancelledFromAnotherThreadAtAnyMoment.)
  constexpr int kMostIterations = 50;
  Child *simulator = bus().simulator();
  for (const Step &step : kSteps) {
    for (int k = 0;; ++k) {
      SCOPED_TRACE(std::string(step.name) + ", cancel in iteration " + std::to_string(k));
      ASSERT_LT(k, kMostIterations) << "the call never ended";
      cancellable_.reset(g_cancellable_new());
      Outcome outcome;
      std::optional<CancelWhenReady> cancel;
      switch (step.kind) {
        case StepKind::connection:
          // The shared connection's opening completes on GLib's worker pool.
          cancel.emplace(context_.get(), cancellable_.get());
          GetParam().call(1, cancellable_.get(), &outcome);
          break;
        case StepKind::proxy:
          // The proxy's property fetch waits for a stopped service.
          ASSERT_TRUE(simulator->suspend());
          GetParam().call(1, cancellable_.get(), &outcome);
          iterate_until(context_.get(), [] { return false; }, 100);
          cancel.emplace(context_.get(), cancellable_.get());
          ASSERT_TRUE(simulator->resume());
          break;
        case StepKind::reply:
          set_fault(target(), "delay=200");
          GetParam().call(1, cancellable_.get(), &outcome);
          ASSERT_NO_FATAL_FAILURE(wait_for_request());
          cancel.emplace(context_.get(), cancellable_.get());
          break;
      }
      ASSERT_FALSE(outcome.done()) << outcome.describe();
      for (int iteration = 0;; ++iteration) {
        ASSERT_TRUE(busy_until_pending(context_.get())) << "the call stopped";
        if (iteration == k)
          break;
        g_main_context_iteration(context_.get(), FALSE);
        if (outcome.done())
          break;
      }
      if (outcome.done()) {
        // Answered before the k-th iteration: every moment was tried.
        EXPECT_TRUE(outcome.ok) << outcome.describe();
        expect_ended_once(outcome);
        break;
      }
      cancel->make_ready();
      g_main_context_iteration(context_.get(), FALSE);
      run_ready_sources(context_.get());
      expect_cancelled(outcome);
      if (outcome.done())  // on to the next moment all the same
        expect_ended_once(outcome);
    }
  }
}

TEST_P(AsyncCancelTest, CancelledFromAnotherThread) {
  set_fault(target(), "no-reply");
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  ASSERT_NO_FATAL_FAILURE(wait_for_request());
  std::thread canceller([&] { g_cancellable_cancel(cancellable_.get()); });
  canceller.join();
  ASSERT_TRUE(wait_for(context_.get(), outcome));
  expect_cancelled(outcome);
  EXPECT_EQ(outcome.thread, g_thread_self());
  EXPECT_EQ(outcome.context, context_.get());
  expect_ended_once(outcome);
}

// VI_ASYNC_CANCELS sets another number, for slow runs such as valgrind's.
int cancelled_calls() { return run_size("VI_ASYNC_CANCELS", 1000); }

TEST_P(AsyncCancelTest, CancelledFromAnotherThreadAtAnyMoment) {
  // Whichever step the call is at when the cancel comes, or none (answered
  // already), its callback runs once in its own context, answered or
  // cancelled; one call at a time, and many outstanding together.
  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  const int calls = cancelled_calls();
  int cancelled = 0;
  for (int batch : {1, 25}) {
    for (int made = 0; made < calls; made += batch) {
      std::vector<Outcome> outcomes(static_cast<size_t>(batch));
      std::vector<OwnedCancellable> cancellables;
      std::vector<int> delays;
      for (Outcome &outcome : outcomes) {
        cancellables.emplace_back(g_cancellable_new());
        delays.push_back(delay_us(random));
        GetParam().call(1, cancellables.back().get(), &outcome);
      }
      std::thread canceller([&] {
        for (size_t i = 0; i < cancellables.size(); ++i) {
          g_usleep(static_cast<gulong>(delays[i]));
          g_cancellable_cancel(cancellables[i].get());
        }
      });
      bool ended = iterate_until(
          context_.get(),
          [&] {
            for (const Outcome &outcome : outcomes)
              if (!outcome.done())
                return false;
            return true;
          },
          kWaitMs);
      canceller.join();
      ASSERT_TRUE(ended) << "a callback never ran, call " << made << " in batches of " << batch;
      run_ready_sources(context_.get());
      for (Outcome &outcome : outcomes) {
        ASSERT_EQ(outcome.runs, 1);
        ASSERT_EQ(outcome.thread, g_thread_self());
        if (!outcome.ok) {
          ASSERT_TRUE(g_error_matches(outcome.error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
              << outcome.describe();
          ++cancelled;
        }
        ASSERT_TRUE(wait_until_released(context_.get(), outcome));
      }
    }
  }
  // Cancels at random moments reach calls that are under way.
  EXPECT_GT(cancelled, 0);
  expect_next_call_answered();
}

TEST_P(AsyncCancelTest, CancellingAfterTheAnswerChangesNothing) {
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  ASSERT_TRUE(wait_for(context_.get(), outcome));
  EXPECT_TRUE(outcome.ok) << outcome.describe();
  g_cancellable_cancel(cancellable_.get());
  run_ready_sources(context_.get());
  EXPECT_EQ(outcome.runs, 1);
  expect_ended_once(outcome);
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, AsyncCancelTest, ::testing::ValuesIn(kAsyncFunctions),
                         async_function_name);

}  // namespace
}  // namespace vi::test

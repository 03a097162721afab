// Cancelling an asynchronous call: its callback runs once, with
// G_IO_ERROR_CANCELLED, on the next iterations of its context, whatever the
// call was waiting for; what GIO had started is handed back later, a late
// reply dropped.
#include <gtest/gtest.h>
#include <virtualinput-async.h>

#include <csignal>
#include <thread>
#include <utility>

#include "async-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

class AsyncCancelTest : public AsyncTest,
                        public ::testing::WithParamInterface<AsyncFunction> {
 protected:
  OwnedCancellable cancellable_{g_cancellable_new()};

  const char *target() const { return GetParam().twin.is_count ? "count" : "1"; }

  // Waits until the service has the call's request. The record is the
  // simulator's, not a source of this context: a tick makes the wait look.
  void wait_for_request() {
    OwnedSource tick{g_timeout_source_new(5)};
    g_source_set_callback(tick.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
                          nullptr);
    g_source_attach(tick.get(), context_.get());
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

  void expect_released_once(Outcome &outcome) {
    EXPECT_TRUE(wait_until_released(context_.get(), outcome));
    EXPECT_EQ(outcome.runs, 1);
  }
};

TEST_P(AsyncCancelTest, CancelledBeforeTheCallSendsNothing) {
  g_cancellable_cancel(cancellable_.get());
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  EXPECT_FALSE(outcome.done());
  run_ready_sources(context_.get());
  expect_cancelled(outcome);
  expect_released_once(outcome);
  EXPECT_TRUE(bus().take_requests().empty());
}

TEST_P(AsyncCancelTest, CancelledRightAfterTheCall) {
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  cancel_and_expect_cancelled(outcome);
  expect_released_once(outcome);
}

TEST_P(AsyncCancelTest, CancelledWhileTheServiceNeverAnswers) {
  set_fault(target(), "no-reply");
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  ASSERT_NO_FATAL_FAILURE(wait_for_request());
  cancel_and_expect_cancelled(outcome);
  expect_released_once(outcome);
}

TEST_P(AsyncCancelTest, CancelledWhileTheProxyIsMade) {
  // A service that holds its name and answers nothing: the proxy's property
  // fetch waits for it.
  GSubprocess *simulator = bus().simulator()->process();
  g_subprocess_send_signal(simulator, SIGSTOP);
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  // Whatever the call has got to in a moment; it cannot end meanwhile.
  iterate_until(context_.get(), [] { return false; }, 100);
  cancel_and_expect_cancelled(outcome);
  g_subprocess_send_signal(simulator, SIGCONT);
  expect_released_once(outcome);
  EXPECT_TRUE(bus().take_requests().empty()) << "the call reached the service";
}

TEST_P(AsyncCancelTest, ALateReplyIsDropped) {
  set_fault(target(), "delay=300");
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  ASSERT_NO_FATAL_FAILURE(wait_for_request());
  cancel_and_expect_cancelled(outcome);
  expect_released_once(outcome);
  // Long enough for the reply to have come; it changes nothing.
  iterate_until(context_.get(), [] { return false; }, 600);
  EXPECT_EQ(outcome.runs, 1);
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
  expect_released_once(outcome);
}

TEST_P(AsyncCancelTest, CancellingAfterTheAnswerChangesNothing) {
  Outcome outcome;
  GetParam().call(1, cancellable_.get(), &outcome);
  ASSERT_TRUE(wait_for(context_.get(), outcome));
  EXPECT_TRUE(outcome.ok) << outcome.describe();
  g_cancellable_cancel(cancellable_.get());
  expect_released_once(outcome);
  run_ready_sources(context_.get());
  EXPECT_EQ(outcome.runs, 1);
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, AsyncCancelTest, ::testing::ValuesIn(kAsyncFunctions),
                         async_function_name);

}  // namespace
}  // namespace vi::test

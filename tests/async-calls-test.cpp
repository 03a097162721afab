// The asynchronous calls: the answers and failures of their synchronous
// twins, and their callbacks in the main context that was thread-default
// for the caller.
#include <gtest/gtest.h>
#include <virtualinput-async.h>

#include <iterator>
#include <thread>

#include "async-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

class AsyncCallTest : public AsyncTest, public ::testing::WithParamInterface<AsyncFunction> {
 protected:
  Outcome call(gint32 port, GCancellable *cancellable = nullptr) {
    Outcome outcome;
    GetParam().call(port, cancellable, &outcome);
    EXPECT_FALSE(outcome.done()) << "the callback ran before the call returned";
    EXPECT_TRUE(wait_for(context_.get(), outcome)) << GetParam().name;
    EXPECT_TRUE(wait_until_released(context_.get(), outcome));
    EXPECT_EQ(outcome.runs, 1);
    return outcome;
  }

  void expect_fails(const Outcome &outcome, GQuark domain, int code) {
    EXPECT_FALSE(outcome.ok) << GetParam().name << " succeeded";
    EXPECT_EQ(outcome.answer, kUntouched) << GetParam().name << " wrote its out-location";
    EXPECT_TRUE(g_error_matches(outcome.error.get(), domain, code)) << outcome.describe();
  }
};

TEST_P(AsyncCallTest, AnswersAsItsSynchronousTwin) {
  // A fresh service, then one that has seen the call once: both answers.
  guint32 sync_answers[2], async_answers[2];
  for (guint32 &answer : sync_answers)
    ASSERT_TRUE(GetParam().twin.call(1, &answer, nullptr));
  bus().control("Reset", nullptr);
  for (guint32 &answer : async_answers) {
    Outcome outcome = call(1);
    ASSERT_TRUE(outcome.ok) << outcome.describe();
    answer = outcome.answer;
  }
  EXPECT_EQ(async_answers[0], sync_answers[0]);
  EXPECT_EQ(async_answers[1], sync_answers[1]);
  set_max_ports(4294967295u);
  if (GetParam().twin.is_count)
    EXPECT_EQ(call(1).answer, 4294967295u);
  else
    EXPECT_TRUE(call(2147483647).ok);
}

TEST_P(AsyncCallTest, FailsAsItsSynchronousTwin) {
  set_fault(GetParam().twin.is_count ? "count" : "1", "wrong-type");
  expect_fails(call(1), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE);
  if (!GetParam().twin.is_count) {
    Outcome unknown = call(99);
    expect_fails(unknown, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
    EXPECT_TRUE(g_dbus_error_is_remote_error(unknown.error.get()));
  }
}

using AsyncPortCallTest = AsyncCallTest;

TEST_P(AsyncPortCallTest, NegativePortFailsWithNothingSent) {
  bus().take_requests();
  expect_fails(call(-1), G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT);
  expect_fails(call(G_MININT32), G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT);
  EXPECT_TRUE(bus().take_requests().empty());
}

TEST_P(AsyncCallTest, CallbackRunsInTheCallersThreadDefaultContext) {
  Outcome outcome = call(1);
  EXPECT_EQ(outcome.context, context_.get());
  EXPECT_TRUE(outcome.context_owned);
  EXPECT_EQ(outcome.thread, g_thread_self());
}

TEST_P(AsyncCallTest, EveryStepStaysInTheCallersContext) {
  // A context pushed after the call is not the call's: the call ends while
  // only the caller's context is iterated.
  Outcome outcome;
  GetParam().call(1, nullptr, &outcome);
  OwnedMainContext later{g_main_context_new()};
  PushedContext pushed(later.get());
  ASSERT_TRUE(wait_for(context_.get(), outcome, 5000)) << "a step went to another context";
  EXPECT_TRUE(outcome.ok) << outcome.describe();
  EXPECT_TRUE(wait_until_released(context_.get(), outcome));
  EXPECT_FALSE(g_main_context_pending(later.get()));
}

TEST_P(AsyncCallTest, CallbackRunsInTheGlobalDefaultContextWhenNoneIsPushed) {
  Outcome outcome;
  {
    // Made from a thread with no context of its own: the global default's.
    std::thread caller([&] { GetParam().call(1, nullptr, &outcome); });
    caller.join();
  }
  // The test's pushed context is not the one; the global default is.
  run_ready_sources(context_.get());
  EXPECT_FALSE(outcome.done());
  ASSERT_TRUE(wait_for(nullptr, outcome));
  EXPECT_TRUE(outcome.ok) << outcome.describe();
  EXPECT_TRUE(outcome.default_owned);
  EXPECT_EQ(outcome.thread, g_thread_self());
  EXPECT_TRUE(wait_until_released(nullptr, outcome));
  run_ready_sources(nullptr);
}

TEST_P(AsyncCallTest, CallbackRunsInTheContextOfTheThreadThatCalled) {
  Outcome outcome;
  GThread *caller_thread = nullptr;
  GMainContext *caller_context = nullptr;
  std::thread caller([&] {
    OwnedMainContext own{g_main_context_new()};
    PushedContext pushed(own.get());
    caller_thread = g_thread_self();
    caller_context = own.get();
    GetParam().call(1, nullptr, &outcome);
    EXPECT_TRUE(wait_for(own.get(), outcome));
    EXPECT_TRUE(wait_until_released(own.get(), outcome));
    run_ready_sources(own.get());
  });
  caller.join();
  EXPECT_TRUE(outcome.ok) << outcome.describe();
  EXPECT_EQ(outcome.thread, caller_thread);
  EXPECT_EQ(outcome.context, caller_context);
  EXPECT_TRUE(outcome.context_owned);
  // Nothing of it came to this thread's context.
  EXPECT_FALSE(g_main_context_pending(context_.get()));
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, AsyncCallTest, ::testing::ValuesIn(kAsyncFunctions),
                         async_function_name);
// The count, the last of the table, takes no port.
INSTANTIATE_TEST_SUITE_P(PortFunctions, AsyncPortCallTest,
                         ::testing::ValuesIn(std::begin(kAsyncFunctions),
                                             std::end(kAsyncFunctions) - 1),
                         async_function_name);

}  // namespace
}  // namespace vi::test

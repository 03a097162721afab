// The asynchronous calls: the answers and failures of their synchronous
// twins, and their callbacks in the main context that was thread-default
// for the caller.
#include <gtest/gtest.h>
#include <virtualinput-async.h>

#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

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

// The criticals that a misused finishing function gives, as GLib's own
// functions give them: in the library's log domain, naming the function.
class LibraryCriticals {
 public:
  LibraryCriticals()
      : handler_(g_log_set_handler(kDomain, G_LOG_LEVEL_CRITICAL, collect, &messages_)) {}
  ~LibraryCriticals() { g_log_remove_handler(kDomain, handler_); }
  // What came since the last call, one message a line.
  std::string take() { return std::exchange(messages_, std::string()); }

 private:
  static constexpr char kDomain[] = "VirtualInput";
  static void collect(const gchar *, GLogLevelFlags, const gchar *message, gpointer seen) {
    *static_cast<std::string *>(seen) += std::string(message) + "\n";
  }
  std::string messages_;
  guint handler_;
};

TEST_P(AsyncCallTest, AMisusedFinishNamesItselfInTheLibrarysDomain) {
  const AsyncFunction &function = GetParam();
  const std::string name = function.twin.is_count
                               ? std::string("virtual_input_number_of_ports_finish")
                               : "virtual_input_port_" + std::string(function.name) + "_finish";
  // A result of this function, and one of another.
  auto keep = [](GObject *, GAsyncResult *result, gpointer kept) {
    *static_cast<GAsyncResult **>(kept) = G_ASYNC_RESULT(g_object_ref(result));
  };
  const AsyncFunction &other =
      std::string(function.name) == kAsyncFunctions[0].name ? kAsyncFunctions[1] : kAsyncFunctions[0];
  GAsyncResult *own = nullptr, *others = nullptr;
  function.start(1, nullptr, keep, &own);
  other.start(1, nullptr, keep, &others);
  ASSERT_TRUE(iterate_until(context_.get(), [&] { return own && others; }, kWaitMs));
  std::unique_ptr<GAsyncResult, Releaser<g_object_unref>> owned{own}, others_owned{others};

  LibraryCriticals criticals;
  guint32 answer = kUntouched;
  EXPECT_FALSE(function.finish(others, &answer, nullptr));
  EXPECT_EQ(criticals.take(),
            name + ": assertion 'g_async_result_is_tagged (result, source_tag)' failed\n");
  EXPECT_FALSE(function.finish(nullptr, &answer, nullptr));
  EXPECT_EQ(criticals.take(), name + ": assertion 'g_task_is_valid (result, NULL)' failed\n");
  GError *set = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "set before");
  OwnedError set_owned{set};
  GError *error = set;
  EXPECT_FALSE(function.finish(own, &answer, &error));
  EXPECT_EQ(criticals.take(), name + ": assertion 'error == NULL || *error == NULL' failed\n");
  EXPECT_EQ(error, set);
  EXPECT_EQ(answer, kUntouched);
  // Used as it should be, the result still gives its answer.
  EXPECT_TRUE(function.finish(own, &answer, nullptr));
  EXPECT_EQ(criticals.take(), "");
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

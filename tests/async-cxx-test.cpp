// The C++ interface to the asynchronous calls: the callback gets a Result
// with the answer, or the Error that the synchronous call throws.
#include <gtest/gtest.h>
#include <virtualinput-async.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "async-calls.h"
#include "fixtures.h"
#include "subprocess.h"

namespace vi::test {
namespace {

class AsyncCxxTest : public AsyncTest {
 protected:
  template <typename Answer>
  std::optional<virtual_input::Result<Answer>> wait(
      std::optional<virtual_input::Result<Answer>> &result) {
    EXPECT_TRUE(iterate_until(context_.get(), [&] { return result.has_value(); }, kWaitMs));
    return result;
  }
};

TEST_F(AsyncCxxTest, CallbackGetsTheAnswers) {
  std::optional<virtual_input::Result<bool>> activated, timed, deactivated;
  std::optional<virtual_input::Result<std::uint32_t>> count;
  virtual_input::port_activate_async(3, [&](auto result) { activated.emplace(result); });
  virtual_input::port_activate_duration_async(4, 60000,
                                              [&](auto result) { timed.emplace(result); });
  virtual_input::port_deactivate_async(5, [&](auto result) { deactivated.emplace(result); });
  virtual_input::number_of_ports_async([&](auto result) { count.emplace(result); });
  EXPECT_TRUE(wait(activated)->value());
  EXPECT_TRUE(wait(timed)->value());
  EXPECT_FALSE(wait(deactivated)->value());
  EXPECT_EQ(wait(count)->value(), 8u);
  EXPECT_EQ(count->error(), nullptr);
}

TEST_F(AsyncCxxTest, CallbackGetsTheErrorThatTheSynchronousCallThrows) {
  std::optional<virtual_input::Result<bool>> unknown, negative;
  virtual_input::port_activate_async(99, [&](auto result) { unknown.emplace(result); });
  virtual_input::port_activate_async(-1, [&](auto result) { negative.emplace(result); });
  ASSERT_FALSE(wait(unknown)->ok());
  EXPECT_EQ(unknown->error()->kind(), virtual_input::Error::Kind::remote);
  EXPECT_EQ(unknown->error()->remote_name(), "org.freedesktop.DBus.Error.UnknownObject");
  EXPECT_THROW(unknown->value(), virtual_input::Error);
  ASSERT_FALSE(wait(negative)->ok());
  EXPECT_EQ(negative->error()->kind(), virtual_input::Error::Kind::bad_port);
}

// Cancelled at once, while the process's connection may still be opening:
// the calls after it must not be harmed (GLib shares the opening among all
// callers).
TEST_F(AsyncCxxTest, CancelledWhileTheServiceNeverAnswers) {
  set_fault("3", "no-reply");
  OwnedCancellable cancellable{g_cancellable_new()};
  std::optional<virtual_input::Result<bool>> result;
  virtual_input::port_activate_async(3, [&](auto outcome) { result.emplace(outcome); },
                                     cancellable.get());
  g_cancellable_cancel(cancellable.get());
  ASSERT_FALSE(wait(result)->ok());
  EXPECT_TRUE(result->error()->matches(G_IO_ERROR, G_IO_ERROR_CANCELLED))
      << result->error()->what();
  EXPECT_EQ(result->error()->kind(), virtual_input::Error::Kind::cancelled);
  std::optional<virtual_input::Result<bool>> next;
  virtual_input::port_activate_async(4, [&](auto outcome) { next.emplace(outcome); });
  EXPECT_TRUE(wait(next)->ok()) << next->error()->what();
}

// What a callback captured is released once it has run, however the call
// ended: answered, failed, or cancelled in the iteration in which its
// connection comes, as a timer set for the call cancels it in a program
// that was busy meanwhile.
TEST_F(AsyncCxxTest, WhatTheCallbackCapturedIsReleased) {
  set_fault("2", "no-reply");
  auto captured = std::make_shared<int>(0);
  int runs = 0;
  auto callback = [captured, &runs](virtual_input::Result<bool>) { ++runs; };
  virtual_input::port_activate_async(1, callback);
  virtual_input::port_activate_async(99, callback);
  OwnedCancellable cancellable{g_cancellable_new()};
  OwnedSource timer{g_timeout_source_new(0)};
  g_source_set_callback(
      timer.get(),
      [](gpointer data) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable *>(data));
        return G_SOURCE_REMOVE;
      },
      cancellable.get(), nullptr);
  g_source_attach(timer.get(), context_.get());
  virtual_input::port_activate_async(2, callback, cancellable.get());
  g_usleep(100 * G_TIME_SPAN_MILLISECOND);  // busy
  EXPECT_TRUE(iterate_until(context_.get(), [&] { return runs == 3; }, kWaitMs)) << runs;
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(captured.use_count(), 2) << "a call kept what its callback captured";  // + callback
  // And a call after the cancel is answered.
  std::optional<virtual_input::Result<bool>> next;
  virtual_input::port_activate_async(4, [&](auto outcome) { next.emplace(outcome); });
  EXPECT_TRUE(wait(next)->ok()) << next->error()->what();
}

// An empty callback is taken as C takes a NULL one: the call is made, and
// its answer dropped, without ending the program.
TEST_F(AsyncCxxTest, AnEmptyCallbackDropsTheAnswer) {
  bus().take_requests();
  virtual_input::port_activate_async(1, nullptr);
  virtual_input::port_deactivate_async(2, std::function<void(virtual_input::Result<bool>)>());
  virtual_input::port_activate_duration_async(3, 60000, {});
  virtual_input::number_of_ports_async(nullptr);
  // Each reached the service and was answered; the answers came here too,
  // before the answer of a call made after them.
  std::optional<virtual_input::Result<bool>> last;
  size_t requests = 0;
  // The record is the simulator's, not a source of this context.
  OwnedSource tick = attach_tick(context_.get(), 5);
  ASSERT_TRUE(iterate_until(
      context_.get(),
      [&] {
        requests += bus().take_requests().size();
        return requests == 4;
      },
      kWaitMs))
      << requests << " requests";
  virtual_input::port_deactivate_async(1, [&](auto outcome) { last.emplace(outcome); });
  ASSERT_TRUE(wait(last)->ok()) << last->error()->what();
  EXPECT_TRUE(last->value()) << "port 1 was not activated";
  EXPECT_TRUE(bus().is_active(3));
}

}  // namespace
}  // namespace vi::test

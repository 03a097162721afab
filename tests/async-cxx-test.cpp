// The C++ interface to the asynchronous calls: the callback gets a Result
// with the answer, or the Error that the synchronous call throws.
#include <gtest/gtest.h>
#include <virtualinput-async.hpp>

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
}

}  // namespace
}  // namespace vi::test

// What the bus sees: a monitor on the tests' bus records the messages that
// the process sends for each synchronous call and for its asynchronous twin,
// and they must be the same, message for message.
#include <gtest/gtest.h>
#include <virtualinput-async.h>

#include <string>
#include <vector>

#include "async-calls.h"
#include "bus-monitor.h"
#include "fixtures.h"

namespace vi::test {
namespace {

class AsyncMessagesTest : public AsyncTest,
                          public ::testing::WithParamInterface<AsyncFunction> {
 protected:
  void call_async(gint32 port) {
    Outcome outcome;
    GetParam().call(port, nullptr, &outcome);
    EXPECT_TRUE(wait_for(context_.get(), outcome));
    EXPECT_TRUE(wait_until_released(context_.get(), outcome));
  }
};

TEST_P(AsyncMessagesTest, SendsWhatItsSynchronousTwinSends) {
  BusMonitor monitor(bus().address());
  // Both calls on the connection the process holds, whose name the monitor
  // knows.
  OwnedConnection held{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  ASSERT_TRUE(held);
  // What the connection sent on its way in (Hello) is not the calls'.
  monitor.record(held.get(), [] {});
  for (gint32 port : {1, 99, -1}) {
    if (GetParam().twin.is_count && port != 1)
      continue;
    std::vector<std::string> sync_messages = monitor.record(held.get(), [&] {
      GetParam().twin.call(port, nullptr, nullptr);
    });
    bus().control("Reset", nullptr);
    std::vector<std::string> async_messages =
        monitor.record(held.get(), [&] { call_async(port); });
    EXPECT_EQ(async_messages, sync_messages) << "port " << port;
    bool has_call = false;
    for (const std::string &message : sync_messages)
      has_call = has_call || message.find(std::string(".") + GetParam().twin.method + " ") !=
                                 std::string::npos;
    EXPECT_EQ(has_call, port >= 0) << "port " << port;
  }
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, AsyncMessagesTest, ::testing::ValuesIn(kAsyncFunctions),
                         async_function_name);

}  // namespace
}  // namespace vi::test

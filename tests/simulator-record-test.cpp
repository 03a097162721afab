// The simulator's record of requests and its log.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <string>

#include "simulator-names.h"
#include "simulator-support.h"

namespace vi::test {
namespace {

TEST_F(SimulatorTest, RecordKeepsTheLatestRequestsAndCountsTheOthers) {
  // The record's bound, as data/com.velm.VirtualInput.Simulator.xml states it.
  constexpr guint32 kKept = 10000;
  constexpr guint32 kOlder = 5;
  for (guint32 i = 0; i < kOlder; ++i)
    send_port_call(bus().inspector(), 1, names::kDeactivate, nullptr);
  for (guint32 i = 0; i < kKept - 1; ++i)
    send_port_call(bus().inspector(), 0, names::kDeactivate, nullptr);
  port_call(bus().inspector(), 0, names::kDeactivate);
  guint32 dropped = 0;
  auto requests = bus().take_requests(&dropped);
  EXPECT_EQ(dropped, kOlder);
  ASSERT_EQ(requests.size(), kKept);
  EXPECT_EQ(requests.front().path, std::string(names::kPortBasePath) + "/0");
  EXPECT_TRUE(bus().take_requests().empty());  // and nothing dropped since

  // Paths are the caller's to choose: long ones are kept fewer.
  std::string node(4000, '9');  // no port of ours
  std::string path = std::string(names::kPortBasePath) + "/" + node;
  constexpr guint32 kLong = 1000;
  for (guint32 i = 0; i < kLong; ++i)
    g_dbus_connection_call(bus().inspector(), names::kBusName, path.c_str(),
                           names::kPortInterface, names::kDeactivate, nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  bus().is_active(0);  // the unknown objects' calls and the control's take one step alike
  requests = bus().take_requests(&dropped);
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(requests.size() + dropped, kLong);
  // As many as its 2 MiB hold: their paths alone take most of it.
  EXPECT_GT(requests.size() * path.size(), 3u * 1024 * 1024 / 2) << requests.size() << " kept";
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, path);
  EXPECT_EQ(requests.back().answer, std::string("error ") + names::kUnknownObjectError);
}

TEST_F(SimulatorTest, LogsEachRequestAndEachTimedEnd) {
  Child *log = bus().simulator();
  size_t before = log->mark();
  ASSERT_TRUE(virtual_input_port_activate_duration(2, 20, nullptr, nullptr));
  EXPECT_TRUE(log->wait_for_line("port 2: ActivateWithDuration 20 ms -> true", before));
  EXPECT_TRUE(log->wait_for_line("port 2: activation ended after 20 ms", before));
  before = log->mark();
  ASSERT_TRUE(virtual_input_number_of_ports(nullptr, nullptr));
  EXPECT_TRUE(log->wait_for_line("count: Get MaxPorts -> 8", before));
}

}  // namespace
}  // namespace vi::test

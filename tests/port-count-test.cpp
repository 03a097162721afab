// The port count against the simulator.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include "library-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

class PortCountTest : public ServiceTest, public ::testing::WithParamInterface<guint32> {};

// One read must cost exactly one request, a property Get on the root object and not on a port.
TEST_P(PortCountTest, ReadsMaxPorts) {
  set_max_ports(GetParam());
  guint32 count = kUntouched;
  ErrorSlot error;
  EXPECT_TRUE(virtual_input_number_of_ports(&count, error.out()));
  EXPECT_FALSE(error);
  EXPECT_EQ(count, GetParam());

  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/com/velm/VirtualInput");
  EXPECT_EQ(requests[0].method, "Get");
}

// Zero is a valid count and must not be taken for a failure; G_MAXUINT32 would show a count that
// passed through a signed type.
INSTANTIATE_TEST_SUITE_P(Counts, PortCountTest, ::testing::Values(0u, 1u, 8u, G_MAXUINT32));

using PortCountNullTest = ServiceTest;

TEST_F(PortCountNullTest, AcceptsNullCount) {
  ErrorSlot error;
  EXPECT_TRUE(virtual_input_number_of_ports(nullptr, error.out()));
  EXPECT_FALSE(error);
  EXPECT_EQ(bus().take_requests().size(), 1u);
}

// The count changes from 3 to 5 between the calls, so a library that kept the first value would
// return 3 in the second round.
TEST_F(PortCountNullTest, ReadsTheCountFreshEachTime) {
  guint32 count = 0;
  for (guint32 ports : {3u, 5u}) {
    set_max_ports(ports);
    ASSERT_TRUE(virtual_input_number_of_ports(&count, nullptr));
    EXPECT_EQ(count, ports);
  }
}

}  // namespace
}  // namespace vi::test

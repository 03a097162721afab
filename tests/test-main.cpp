#include <gtest/gtest.h>

#include <csignal>

#include "test-bus.h"

namespace {

// Stops the simulator (which must exit cleanly) and the bus after the last test.
class BusEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    auto &bus = vi::test::TestBus::instance();
    if (bus.simulator()) {
      EXPECT_EQ(bus.stop_simulator(), 0) << "the simulator did not exit cleanly";
    }
    bus.stop_bus();
  }
};

}  // namespace

int main(int argc, char **argv) {
  vi::test::install_glib_warning_counter();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new BusEnvironment);
  return RUN_ALL_TESTS();
}

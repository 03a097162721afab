#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

// The bus daemon lives as long as the program's tests: started before the
// first, stopped (and it must exit cleanly) after the last.
class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { vi::test::TestBus::instance().start_bus(); }
  void TearDown() override { vi::test::TestBus::instance().stop_bus(); }
};

}  // namespace

int main(int argc, char **argv) {
  vi::test::install_glib_warning_counter();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new BusEnvironment);
  return RUN_ALL_TESTS();
}

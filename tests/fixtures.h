// The tests' fixtures: one for tests that need only the bus, one for tests
// of the service, which reset the simulator before each test; and what they
// check around every test.
#ifndef VIRTUALINPUT_TESTS_FIXTURES_H
#define VIRTUALINPUT_TESTS_FIXTURES_H

#include <gtest/gtest.h>

#include <string>

#include "child-process.h"
#include "test-bus.h"

namespace vi::test {

// Counts GLib warnings and criticals from anywhere in the process.
unsigned glib_warnings();
void install_glib_warning_counter();

// Base fixture for tests that need only the bus: no GLib warning during the test.
class BusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TestBus &bus() { return TestBus::instance(); }
  // Expected warnings are those printed before this call.
  void accept_warnings_so_far();

 private:
  unsigned warnings_before_ = 0;
};

// Base fixture for tests of the service: a simulator started for the suite
// (and again for a test whose predecessor stopped it), reset for each test.
class ServiceTest : public BusTest {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;

  void set_fault(const char *target, const char *fault);
  void set_max_ports(guint32 ports);
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_old_;
};

}  // namespace vi::test

#endif

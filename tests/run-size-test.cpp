// run_size(), which sets how much the long tests do: a size that would make
// a test do nothing, or more than its full run, fails the test that asks.
#include "run-size.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.h"

namespace vi::test {
namespace {

constexpr char kVariable[] = "VI_TEST_RUN_SIZE_OF_THIS_TEST";

TEST(RunSizeTest, TakesASizeFromOneToTheFullOne) {
  ASSERT_EQ(g_getenv(kVariable), nullptr);
  EXPECT_EQ(run_size(kVariable, 50), 50);
  for (const char *text : {"1", "10", "50"}) {
    ScopedEnv size(kVariable, text);
    EXPECT_EQ(run_size(kVariable, 50), std::atoi(text));
  }
}

TEST(RunSizeTest, RefusesASizeThatIsNoneOrMoreThanTheFullOne) {
  // Each fails the test and gives the full size, so that the run still checks.
  for (const char *text : {"0", "-1", "51", "", "ten", "5x", " 5", "0x10"}) {
    SCOPED_TRACE(text);
    ScopedEnv size(kVariable, text);
    static int got;  // gtest-spi's statement sees no local variable
    got = 0;
    EXPECT_NONFATAL_FAILURE(got = run_size(kVariable, 50), "is not a number from 1 to 50");
    EXPECT_EQ(got, 50);
  }
}

}  // namespace
}  // namespace vi::test

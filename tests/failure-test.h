// Every way a call can fail, for any table of the four functions: the C
// functions themselves, or a binding of them that hands on the same errors.
// The cases are in failures-test.cpp; each table instantiates them.
#ifndef VIRTUALINPUT_TESTS_FAILURE_TEST_H
#define VIRTUALINPUT_TESTS_FAILURE_TEST_H

#include <gtest/gtest.h>

#include "library-calls.h"
#include "fixtures.h"

namespace vi::test {

class FailureTest : public ServiceTest, public ::testing::WithParamInterface<Function> {
 protected:
  // The fault target of the function under test.
  const char *target() const { return GetParam().is_count ? "count" : "2"; }

  // Calls the function on port 2, once with an error location and once
  // without; both must fail without writing the out-location.
  OwnedError expect_failure(GQuark domain, int code) {
    OwnedError error = expect_call_fails(GetParam(), 2, domain, code);
    guint32 out = kUntouched;
    EXPECT_FALSE(GetParam().call(2, &out, nullptr));
    EXPECT_EQ(out, kUntouched);
    return error;
  }
};

// The cases that only the port commands have.
using PortFailureTest = FailureTest;

}  // namespace vi::test

#endif

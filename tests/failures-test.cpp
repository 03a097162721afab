// Every way a call can fail: FALSE, an error that says why, and nothing
// written to the out-location. The C functions' table is instantiated here;
// cxx-interface-test.cpp instantiates the same cases for the C++ interface.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <climits>

#include "failure-test.h"
#include "library-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

TEST_P(FailureTest, FailsWhenThereIsNoBus) {
  std::string absent = "unix:path=" + std::string(g_get_tmp_dir()) + "/virtual-input-no-such-bus";
  ASSERT_NO_FATAL_FAILURE(wait_until_the_shared_bus_is_gone());
  ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", absent.c_str());
  expect_failure(G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
}

TEST_P(FailureTest, FailsWhenTheServiceIsAbsent) {
  EXPECT_EQ(bus().stop_simulator(), 0);
  expect_failure(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
}

TEST_P(FailureTest, KeepsTheNameOfAnErrorFromTheService) {
  set_fault(target(), "error=com.velm.VirtualInput.Error.Busy");
  OwnedError error = expect_failure(G_IO_ERROR, G_IO_ERROR_DBUS_ERROR);
  ASSERT_TRUE(error);
  OwnedString remote{g_dbus_error_get_remote_error(error.get())};
  EXPECT_STREQ(remote.get(), "com.velm.VirtualInput.Error.Busy");
}

TEST_P(FailureTest, RefusesAReplyOfTheWrongType) {
  // Each reply is answered in place of the right one; each must be refused
  // with the received type named.
  struct WrongReply {
    const char *reply;
    const char *received;
  };
  const std::vector<WrongReply> port_replies = {
      {"('wrong',)", "\"(s)\""},
      {"()", "\"()\""},
      {"(true, false)", "\"(bb)\""},
      {"(<true>,)", "\"(v)\""},
      {"([true],)", "\"(ab)\""},
  };
  const std::vector<WrongReply> count_replies = {
      {"(uint32 5,)", "\"(u)\""},
      {"()", "\"()\""},
      {"(<'five'>,)", "\"(v)\" holding \"s\""},
      {"(<int32 5>,)", "\"(v)\" holding \"i\""},
      {"(<<uint32 5>>,)", "\"(v)\" holding \"v\""},
      {"(<uint32 5>, <uint32 6>)", "\"(vv)\""},
  };
  const char *expected = GetParam().is_count ? "expected \"(v)\" holding \"u\"" : "expected \"(b)\"";
  for (const auto &reply : GetParam().is_count ? count_replies : port_replies) {
    SCOPED_TRACE(reply.reply);
    set_fault(target(), (std::string("reply=") + reply.reply).c_str());
    OwnedError error = expect_failure(G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE);
    ASSERT_TRUE(error);
    EXPECT_NE(strstr(error->message, GetParam().method), nullptr) << error->message;
    EXPECT_NE(strstr(error->message, reply.received), nullptr) << error->message;
    EXPECT_NE(strstr(error->message, expected), nullptr) << error->message;
  }
}

TEST_P(FailureTest, TakesAReplyOfTheRightTypeFromAnyAnswer) {
  // The check is on the type only: any value of the right type is passed on.
  set_fault(target(), GetParam().is_count ? "reply=(<uint32 7>,)" : "reply=(false,)");
  guint32 out = kUntouched;
  ErrorSlot error;
  EXPECT_TRUE(GetParam().call(2, &out, error.out()));
  EXPECT_FALSE(error);
  EXPECT_EQ(out, GetParam().is_count ? 7u : 0u);
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, FailureTest, ::testing::ValuesIn(kAllFunctions),
                         function_name);

TEST_P(PortFailureTest, SendsPortsPastTheCountAndReportsTheUnknownObject) {
  // The simulator has ports 0..7.
  OwnedError error = expect_call_fails(GetParam(), 8, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
  ASSERT_TRUE(error);
  OwnedString remote{g_dbus_error_get_remote_error(error.get())};
  EXPECT_STREQ(remote.get(), "org.freedesktop.DBus.Error.UnknownObject");

  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/com/velm/VirtualInput/Port/8");
}

TEST_P(PortFailureTest, RefusesNegativePortsWithAnError) {
  for (gint32 port : {-1, -12, INT32_MIN}) {
    SCOPED_TRACE(port);
    OwnedError error =
        expect_call_fails(GetParam(), port, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT);
    ASSERT_TRUE(error);
    EXPECT_NE(strstr(error->message, std::to_string(port).c_str()), nullptr) << error->message;

    guint32 out = kUntouched;
    EXPECT_FALSE(GetParam().call(port, &out, nullptr));
    EXPECT_EQ(out, kUntouched);
  }
  // Nothing reached the service; ServiceTest checks that GLib printed nothing.
  EXPECT_TRUE(bus().take_requests().empty());
}

INSTANTIATE_TEST_SUITE_P(PortFunctions, PortFailureTest, ::testing::ValuesIn(kPortFunctions),
                         function_name);

}  // namespace
}  // namespace vi::test

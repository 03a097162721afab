// The C++ interface (virtualinput.hpp): the answers as C++ values, and every
// failure of the C functions' table thrown as virtual_input::Error carrying
// the C function's GError.
#include <gtest/gtest.h>
#include <virtualinput.hpp>

#include <climits>
#include <functional>
#include <string>

#include "failure-test.h"
#include "library-calls.h"
#include "fixtures.h"

namespace vi::test {
namespace {

using virtual_input::Error;

// What the exception tells must be what its GError tells through GLib.
void expect_same_as_its_gerror(const Error &exception) {
  const GError *error = exception.get();
  // ASSERT leaves this function only, not its caller; it keeps the lines below from reading a null
  // error.
  ASSERT_NE(error, nullptr);
  // what() leaves out the D-Bus name, which remote_name() has.
  OwnedError stripped{g_error_copy(error)};
  // Stripping edits the message in place, so it works on a copy: the exception's own error must
  // keep its prefix, from which GLib reads the remote name further down. An error made on this
  // side has no prefix and stays as it is.
  g_dbus_error_strip_remote_error(stripped.get());
  EXPECT_STREQ(exception.what(), stripped->message);
  EXPECT_EQ(std::string(exception.what()).find("GDBus.Error:"), std::string::npos) << exception.what();
  EXPECT_EQ(exception.domain(), error->domain);
  EXPECT_EQ(exception.code(), error->code);
  EXPECT_EQ(exception.domain_name(), g_quark_to_string(error->domain));
  EXPECT_TRUE(exception.matches(error->domain, error->code));
  // The same domain with a neighbouring code must not match, so matches() can't pass by comparing
  // the domain alone.
  EXPECT_FALSE(exception.matches(error->domain, error->code + 1));
  bool remote = g_dbus_error_is_remote_error(error);
  EXPECT_EQ(exception.is_remote(), remote) << error->message;
  if (remote) {
    OwnedString name{g_dbus_error_get_remote_error(error)};
    EXPECT_EQ(exception.remote_name(), name.get());
  } else {
    EXPECT_TRUE(exception.remote_name().empty()) << exception.remote_name();
  }
}

// A call through the C++ interface, handed back as the C table's calls are:
// the answer into `out`, the thrown error into `error`.
template <typename Call>
gboolean through_cxx(Call call, guint32 *out, GError **error) {
  // Only Error is caught: an exception of another type goes on up and fails the test.
  try {
    // A bool answer widens to 1 or 0, the values of TRUE and FALSE, so one template serves the
    // port commands and the count.
    guint32 answer = call();
    if (out)
      *out = answer;
    return TRUE;
  } catch (const Error &exception) {
    expect_same_as_its_gerror(exception);
    // g_propagate_error takes ownership of what it is given, or frees it when `error` is null,
    // while the exception still owns its own error; hence the copy. `out` stays unwritten on this
    // path, as expect_failure() checks with kUntouched.
    g_propagate_error(error, g_error_copy(exception.get()));
    return FALSE;
  }
}

gboolean cxx_activate(gint32 port, guint32 *out, GError **error) {
  return through_cxx([port] { return virtual_input::port_activate(port); }, out, error);
}

// The table's signature has no place for a duration, so every call through it sends
// kTableDuration.
gboolean cxx_activate_duration(gint32 port, guint32 *out, GError **error) {
  return through_cxx(
      [port] { return virtual_input::port_activate_duration(port, kTableDuration); }, out, error);
}

gboolean cxx_deactivate(gint32 port, guint32 *out, GError **error) {
  return through_cxx([port] { return virtual_input::port_deactivate(port); }, out, error);
}

// The port is there only to fit the table's signature; it is ignored.
gboolean cxx_count(gint32, guint32 *out, GError **error) {
  return through_cxx([] { return virtual_input::number_of_ports(); }, out, error);
}

// The method name in each row must be the D-Bus one: the wrong-type cases look for it in the
// error's message. The flag picks the fault target and the replies tried, those of the count or of
// a port.
const Function kCxxPortFunctions[] = {
    {"activate", "Activate", false, cxx_activate},
    {"activate_duration", "ActivateWithDuration", false, cxx_activate_duration},
    {"deactivate", "Deactivate", false, cxx_deactivate},
};

const Function kCxxAllFunctions[] = {
    kCxxPortFunctions[0],
    kCxxPortFunctions[1],
    kCxxPortFunctions[2],
    {"number_of_ports", "Get", true, cxx_count},
};

// The prefix keeps these runs apart from the C table's, which instantiate the same cases under
// other names.
INSTANTIATE_TEST_SUITE_P(CxxInterface, FailureTest, ::testing::ValuesIn(kCxxAllFunctions),
                         function_name);
// PortFailureTest is an alias of FailureTest, but its cases form a suite of their own. The count
// has no row here: it ignores its port, so it could not refuse -1.
INSTANTIATE_TEST_SUITE_P(CxxInterface, PortFailureTest, ::testing::ValuesIn(kCxxPortFunctions),
                         function_name);

using CxxInterfaceTest = ServiceTest;

TEST_F(CxxInterfaceTest, ReturnsTheServicesAnswers) {
  EXPECT_TRUE(virtual_input::port_activate(3));
  EXPECT_TRUE(bus().is_active(3));
  EXPECT_TRUE(virtual_input::port_deactivate(3));
  EXPECT_FALSE(virtual_input::port_deactivate(3));  // no longer active
  EXPECT_TRUE(virtual_input::port_activate_duration(4, 60000));
  // The largest duration must arrive whole, not cut or turned negative on the way.
  EXPECT_TRUE(virtual_input::port_activate_duration(0, UINT32_MAX));
  EXPECT_EQ(virtual_input::number_of_ports(), 8u);

  // Six calls reached the service, the count's among them. The first three went to port 3, so
  // index 3 is the minute on port 4 and index 4 the longest duration on port 0.
  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[3].path, "/com/velm/VirtualInput/Port/4");
  EXPECT_EQ(requests[3].duration, 60000u);
  EXPECT_EQ(requests[4].duration, UINT32_MAX);
}

TEST_F(CxxInterfaceTest, ReturnsThePortCountOverItsWholeRange) {
  // A count of 0 is an answer, not a failure, and UINT32_MAX would show a detour through a signed
  // type.
  for (guint32 count : {0u, 1u, UINT32_MAX}) {
    set_max_ports(count);
    EXPECT_EQ(virtual_input::number_of_ports(), count);
  }
}

// Calls `call`, which must throw; returns what it threw.
Error thrown_by(const std::function<void()> &call) {
  try {
    call();
  } catch (const Error &exception) {
    expect_same_as_its_gerror(exception);
    // The returned copy shares the caught exception's GError, so it can be examined after the
    // handler has ended.
    return exception;
  }
  ADD_FAILURE() << "nothing thrown";
  // ADD_FAILURE records the failure but doesn't return, so the caller still needs an Error to look
  // at.
  return Error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "nothing thrown"));
}

TEST_F(CxxInterfaceTest, TellsEachKindOfFailure) {
  using Kind = Error::Kind;
  set_max_ports(4);
  // With four ports the last is 3, so 4 is the first unknown one. The library sends it, and the
  // refusal comes back from the service.
  Error unknown = thrown_by([] { virtual_input::port_activate(4); });
  EXPECT_EQ(unknown.kind(), Kind::remote);
  EXPECT_EQ(unknown.remote_name(), "org.freedesktop.DBus.Error.UnknownObject");

  set_fault("1", "error=com.velm.VirtualInput.Error.Busy");
  Error refused = thrown_by([] { virtual_input::port_deactivate(1); });
  EXPECT_EQ(refused.kind(), Kind::remote);
  EXPECT_EQ(refused.remote_name(), "com.velm.VirtualInput.Error.Busy");
  // GLib has no code registered for this name and falls back to the general one; only
  // remote_name() tells such errors apart.
  EXPECT_TRUE(refused.matches(G_IO_ERROR, G_IO_ERROR_DBUS_ERROR));

  // GLib names this one too, but it is made on this side.
  set_fault("count", "wrong-type");
  Error bad_reply = thrown_by([] { (void)virtual_input::number_of_ports(); });
  // The error's domain is G_DBUS_ERROR, as for many remote ones, so the kind can't be told from
  // the domain alone.
  EXPECT_EQ(bad_reply.kind(), Kind::bad_reply);
  EXPECT_TRUE(bad_reply.remote_name().empty());

  // Unlike port 4 above, a negative port is refused before anything is sent.
  Error bad_port = thrown_by([] { virtual_input::port_activate_duration(INT32_MIN, 5); });
  EXPECT_EQ(bad_port.kind(), Kind::bad_port);

  {
    // The calls above may leave GLib holding the shared connection for a
    // moment, and a call would use it whatever the address says.
    ASSERT_NO_FATAL_FAILURE(wait_until_the_shared_bus_is_gone());
    std::string absent =
        "unix:path=" + std::string(g_get_tmp_dir()) + "/virtual-input-no-such-bus";
    // The block limits the changed address to this one call: the last call below needs the real
    // bus again.
    ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", absent.c_str());
    Error no_bus_error = thrown_by([] { virtual_input::port_activate(1); });
    EXPECT_EQ(no_bus_error.kind(), Kind::no_bus);
    EXPECT_EQ(no_bus_error.domain_name(), "g-io-error-quark");
  }

  // Stopped last, since the cases above need the service. The bus still runs and answers in its
  // place, so the kind is remote and not no_bus.
  EXPECT_EQ(bus().stop_simulator(), 0);
  Error absent = thrown_by([] { virtual_input::port_activate(1); });
  EXPECT_EQ(absent.kind(), Kind::remote);
  EXPECT_EQ(absent.remote_name(), "org.freedesktop.DBus.Error.ServiceUnknown");
}

TEST(CxxErrorTest, TellsTheFailuresThatTheBusAloneGives) {
  // A time-out and a lost bus, as GDBus reports them (their calls are tested
  // in timeout-test.cpp and bus-loss-test.cpp).
  using Kind = Error::Kind;
  EXPECT_EQ(Error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached")).kind(),
            Kind::timed_out);
  // A connection lost later counts as the same kind as a bus that was never found.
  EXPECT_EQ(Error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "The connection is closed")).kind(),
            Kind::no_bus);
}

TEST(CxxErrorTest, SaysARemoteErrorsTextWithoutItsName) {
  Error busy(g_dbus_error_new_for_dbus_error("com.velm.VirtualInput.Error.Busy", "Port 3 is busy"));
  EXPECT_STREQ(busy.what(), "Port 3 is busy");
  EXPECT_EQ(busy.remote_name(), "com.velm.VirtualInput.Error.Busy");
  // GLib puts the name before the text in the message; what() leaves that part out, and get()
  // still shows it.
  EXPECT_STREQ(busy.get()->message, "GDBus.Error:com.velm.VirtualInput.Error.Busy: Port 3 is busy");
  Error local(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached"));
  EXPECT_STREQ(local.what(), "Timeout was reached");
}

TEST(CxxErrorTest, CopiesShareTheError) {
  Error original(g_dbus_error_new_for_dbus_error("com.velm.VirtualInput.Error.Busy", "busy"));
  Error copy = original;
  // The same pointer, not an equal error: copying the GError would allocate, while an exception's
  // copy must not throw.
  EXPECT_EQ(copy.get(), original.get());
  EXPECT_STREQ(copy.what(), original.what());
  EXPECT_EQ(copy.remote_name(), "com.velm.VirtualInput.Error.Busy");
  EXPECT_EQ(copy.kind(), Error::Kind::remote);
}

}  // namespace
}  // namespace vi::test

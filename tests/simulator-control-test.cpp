// The simulator's control interface: the faults it refuses, and Reset.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <string>

#include "child-process.h"
#include "library-calls.h"
#include "simulator-names.h"
#include "simulator-support.h"

namespace vi::test {
namespace {

// Control calls go to the simulator over the test's bus, and their effect is then judged by
// ordinary port calls, as a client would see it. The last test instead runs a simulator with a bus
// and command of its own.
TEST_F(SimulatorTest, SetFaultRefusesWhatTheCommandLineRefuses) {
  for (const BadFault &bad : kBadFaults) {
    SCOPED_TRACE(std::string(bad.target) + ":" + bad.fault);
    ErrorSlot error;
    OwnedVariant reply{g_dbus_connection_call_sync(
        bus().inspector(), names::kBusName, names::kControlPath, names::kControlInterface,
        names::kSetFault, g_variant_new("(ss)", bad.target, bad.fault), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
    EXPECT_FALSE(reply);
    // Fatal, since the next line reads the error and needs one to be there.
    ASSERT_TRUE(error);
    OwnedString remote{g_dbus_error_get_remote_error(error.get())};
    EXPECT_STREQ(remote.get(), names::kInvalidArgsError);
  }
  // Nothing was set: the port answers as ever.
  gboolean answer = FALSE;
  EXPECT_TRUE(virtual_input_port_activate(3, &answer, nullptr));
  EXPECT_TRUE(answer);
}

TEST_F(SimulatorTest, ResetBringsBackTheFaultsAndPortsOfTheCommandLine) {
  EXPECT_EQ(bus().stop_simulator(), 0);
  // Only ports 1 to 3 exist now, and port 1 fails; the next two lines undo both, so that Reset has
  // something to bring back.
  bus().start_simulator({"--ports", "3", "--fault", "1:error=com.velm.Test.Error"});
  set_fault("1", "none");
  set_max_ports(8);
  EXPECT_TRUE(virtual_input_port_activate(1, nullptr, nullptr));
  EXPECT_TRUE(virtual_input_port_activate(5, nullptr, nullptr));
  // 60000 ms far outlasts the test, so if port 2 is inactive later, its time has not simply run
  // out.
  EXPECT_TRUE(virtual_input_port_activate_duration(2, 60000, nullptr, nullptr));
  // Without this, the checks after Reset could pass on ports that were never active.
  ASSERT_TRUE(bus().is_active(1) && bus().is_active(2) && bus().is_active(5));

  bus().control(names::kReset, nullptr);
  // No port is left active, timed or not, nor any request in the record.
  EXPECT_FALSE(bus().is_active(1));
  EXPECT_FALSE(bus().is_active(2));
  EXPECT_FALSE(bus().is_active(5));
  EXPECT_TRUE(bus().take_requests().empty());
  // GLib has no code registered for this error name, so it reports the generic D-Bus error; the
  // name itself must be read from the remote error.
  OwnedError error = expect_call_fails(kPortFunctions[0], 1, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR);
  OwnedString remote{g_dbus_error_get_remote_error(error.get())};
  EXPECT_STREQ(remote.get(), "com.velm.Test.Error");
  // Port 5 answered while there were 8 ports; with 3 again, its object is gone.
  expect_call_fails(kPortFunctions[0], 5, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
  EXPECT_EQ(bus().stop_simulator(), 0);
}

// Without --control, a call to the control interface is told what is missing.
TEST_F(SimulatorTest, ControlCallWithoutControlNamesTheOption) {
  RunResult result = run_program(simulator(
      {"--private", "--quiet", "--", "gdbus", "call", "--system", "--dest", names::kBusName,
       "--object-path", names::kControlPath, "--method",
       std::string(names::kControlInterface) + "." + names::kReset}));
  // The status is that of gdbus, which the simulator passes on as its own.
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find(names::kUnknownMethodError), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--control"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace vi::test

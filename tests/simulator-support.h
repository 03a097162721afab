// What the simulator's tests share: how to run it, faults it refuses, port
// calls sent and answered, and a wait for a process to end.
#ifndef VIRTUALINPUT_TESTS_SIMULATOR_SUPPORT_H
#define VIRTUALINPUT_TESTS_SIMULATOR_SUPPORT_H

#include <gio/gio.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "fixtures.h"

namespace vi::test {

// The argv that runs the simulator with `args`.
std::vector<std::string> simulator(std::initializer_list<std::string> args);

using SimulatorTest = ServiceTest;

// Faults that are refused, on the command line and through the control interface.
inline constexpr struct BadFault {
  const char *target, *fault;
} kBadFaults[] = {
    {"3", "melt"},
    {"x", "error"},
    {"3", "delay=soon"},
    {"3", "reply=true"},  // not a tuple
    {"3", "error=not a name"},
};

// Sends a port method without waiting for its answer, which may never come.
void send_port_call(GDBusConnection *connection, guint32 port, const char *method,
                    GVariant *parameters);

// A port method answered: the port methods sent before it on `connection`
// have been handled too. (A call to the control interface is no such mark:
// GLib hands a port's call, on a subtree, to the main loop in two steps and
// the control's in one, so it may overtake the last port calls.)
void port_call(GDBusConnection *connection, guint32 port, const char *method);

// Waits until process `pid` has ended (a zombie counts: its parent is gone).
bool wait_until_gone(int pid);

}  // namespace vi::test

#endif

/*
 * Carries out one command on the system bus and gathers what came of it in an Outcome, which
 * report() turns into output and the exit status. Waiting has a path of its own, as it needs the
 * connection itself; the other commands go through the library's calls. Both paths connect under a
 * Deadline and report after it has ended.
 */
#include "commands.h"

#include <virtualinput.h>

#include "deadline.h"
#include "exit-status.h"
#include "service-names.h"
#include "wait.h"

namespace vi::cli {

namespace {

// The system bus, held for the commands after this one; if there is none
// to be had, the library's call says why.
void hold_bus(OwnedConnection *held) {
  // A failure is dropped and leaves `held` empty, so the next command tries to connect again.
  if (held && !*held)
    held->reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
}

// Returns whether the service replied, not what it answered: a reply of false is still true here,
// with the answer in `outcome`.
bool call(const CommandLine &command_line, Outcome *outcome, GError **error) {
  switch (command_line.command) {
    case Command::kPorts:
      return virtual_input_number_of_ports(&outcome->count, error);
    case Command::kDeactivate:
      return virtual_input_port_deactivate(command_line.port, &outcome->answer, error);
    case Command::kActivate:
      if (command_line.timed)
        return virtual_input_port_activate_duration(command_line.port, command_line.duration_ms,
                                                    &outcome->answer, error);
      return virtual_input_port_activate(command_line.port, &outcome->answer, error);
    case Command::kWait:
    case Command::kNone:
      break;
  }
  return false;
}

int run_call(const CommandLine &command_line, const Place &place, int batch_status,
             OwnedConnection *held) {
  Outcome outcome{kExitTrue};
  ErrorSlot error;
  bool replied = false;
  {
    // The block ends the deadline before report() runs; a timer still going could fire there and
    // report the command a second time.
    Deadline deadline(command_line, place, batch_status);
    hold_bus(held);
    replied = call(command_line, &outcome, error.out());
  }
  if (!replied) {
    outcome.status = exit_status_for(error.get());
    outcome.error = error.get();
  } else if (command_line.command != Command::kPorts && !outcome.answer) {
    // A false answer sets a status but no error. The ports command fills in a count instead, so
    // its unset answer must not be looked at.
    outcome.status = kExitFalse;
  }
  return report(command_line, place, outcome);
}

// The connection is set up within the --timeout like a call's; what is left
// of it is the wait's.
int run_wait(const CommandLine &command_line, const Place &place, int batch_status,
             OwnedConnection *held) {
  gint64 start = g_get_monotonic_time();
  ErrorSlot error;
  OwnedConnection bus;
  {
    Deadline deadline(command_line, place, batch_status);
    // Takes a reference of its own, so that `bus` and `held` can each let go independently.
    bus.reset(held && *held ? G_DBUS_CONNECTION(g_object_ref(held->get()))
                            : g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error.out()));
  }
  if (bus) {
    if (held && !*held)
      held->reset(G_DBUS_CONNECTION(g_object_ref(bus.get())));
    guint32 left = 0;  // for ever
    if (command_line.timeout_ms > 0) {
      gint64 spent_ms = (g_get_monotonic_time() - start) / G_TIME_SPAN_MILLISECOND;
      // With 5000 ms allowed and 1200 spent, 3800 are left. It never drops below 1, because 0
      // would mean waiting for ever.
      left = static_cast<guint32>(MAX(gint64{command_line.timeout_ms} - spent_ms, 1));
    }
    wait_for_owner(bus.get(), names::kBusName, left,
                   format_seconds(command_line.timeout_ms).get(), error.out());
  }
  Outcome outcome{kExitTrue};
  // Set by either a failed connection or a failed wait; both are reported alike.
  if (error) {
    outcome.status = exit_status_for(error.get());
    outcome.error = error.get();
  }
  return report(command_line, place, outcome);
}

}  // namespace

int run_command(const CommandLine &command_line, const Place &place, int batch_status,
                OwnedConnection *held) {
  if (command_line.command == Command::kWait)
    return run_wait(command_line, place, batch_status, held);
  return run_call(command_line, place, batch_status, held);
}

}  // namespace vi::cli

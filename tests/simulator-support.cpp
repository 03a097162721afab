/*
 * Builds the simulator's command line, makes D-Bus port calls with or without waiting, and polls
 * for a process's end, so that tests can queue calls and then settle them with one answered call.
 */
#include "simulator-support.h"

#include <gtest/gtest.h>

#include "child-process.h"
#include "simulator-names.h"

namespace vi::test {

std::vector<std::string> simulator(std::initializer_list<std::string> args) {
  std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
  argv.insert(argv.end(), args);
  return argv;
}

void send_port_call(GDBusConnection *connection, guint32 port, const char *method,
                    GVariant *parameters) {
  std::string path = std::string(names::kPortBasePath) + "/" + std::to_string(port);
  // With no callback GLib marks the message as expecting no reply, so an error answer goes
  // unnoticed here; a floating `parameters` is consumed.
  g_dbus_connection_call(connection, names::kBusName, path.c_str(), names::kPortInterface, method,
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

void port_call(GDBusConnection *connection, guint32 port, const char *method) {
  std::string path = std::string(names::kPortBasePath) + "/" + std::to_string(port);
  ErrorSlot error;
  OwnedVariant reply{g_dbus_connection_call_sync(connection, names::kBusName, path.c_str(),
                                                 names::kPortInterface, method, nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                 error.out())};
  // The message is read only on failure, when GLib has set the error.
  EXPECT_TRUE(reply) << error.get()->message;
}

bool wait_until_gone(int pid) {
  gint64 deadline = g_get_monotonic_time() + kWaitMs * G_TIME_SPAN_MILLISECOND;
  while (g_get_monotonic_time() < deadline) {
    char state = process_state(pid);
    // A zombie keeps its entry until its parent reaps it, so waiting for 0 alone could run into
    // the deadline.
    if (state == 0 || state == 'Z')
      return true;
    g_usleep(10 * G_TIME_SPAN_MILLISECOND);  // paces the polls; the deadline decides
  }
  return false;
}

}  // namespace vi::test

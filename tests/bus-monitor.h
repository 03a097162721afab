// A monitor on the tests' bus, which records what the process sends.
#ifndef VIRTUALINPUT_TESTS_BUS_MONITOR_H
#define VIRTUALINPUT_TESTS_BUS_MONITOR_H

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "child-process.h"
#include "glib-owners.h"

namespace vi::test {

// A monitor connection (org.freedesktop.DBus.Monitoring) that keeps what
// one sender sends: type, flags, destination, path, interface, member and
// body, without serials; and counts the connections that any sender opens.
class BusMonitor {
 public:
  explicit BusMonitor(const std::string &address) {
    ErrorSlot error;
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    EXPECT_TRUE(connection_) << (error ? error.get()->message : "");
    if (!connection_)
      return;
    filter_ = OwnedFilter(connection_.get(),
                          g_dbus_connection_add_filter(connection_.get(), on_message, this,
                                                       nullptr));
    OwnedVariant reply{g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
        g_variant_new("(@asu)", g_variant_new_strv(nullptr, 0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
    EXPECT_TRUE(reply) << (error ? error.get()->message : "");
  }

  // How many connections said Hello to the bus during the last record().
  int hellos() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hellos_;
  }

  // The messages that `sender` (a unique name) sends while `action` runs.
  // What it sends is complete once a message it sends after `action`, the
  // fence, has come through.
  std::vector<std::string> record(GDBusConnection *sender, const std::function<void()> &action) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sender_ = g_dbus_connection_get_unique_name(sender);
      seen_.clear();
      fenced_ = false;
      hellos_ = 0;
    }
    action();
    OwnedVariant fence{g_dbus_connection_call_sync(
        sender, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        kFence, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)};
    EXPECT_TRUE(fence);
    gint64 deadline = g_get_monotonic_time() + kWaitMs * G_TIME_SPAN_MILLISECOND;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fenced_)
          return seen_;
      }
      if (g_get_monotonic_time() > deadline) {
        ADD_FAILURE() << "the monitor never saw the fence";
        return {};
      }
      g_usleep(1000);
    }
  }

 private:
  static constexpr char kFence[] = "GetId";

  // In GDBus's worker thread. A monitor must not answer: every message
  // monitored is taken from GDBus here; only what is addressed to the
  // monitor itself (the reply to BecomeMonitor) goes on.
  static GDBusMessage *on_message(GDBusConnection *connection, GDBusMessage *message,
                                  gboolean incoming, gpointer self) {
    auto *monitor = static_cast<BusMonitor *>(self);
    const char *destination = g_dbus_message_get_destination(message);
    if (!incoming ||
        g_strcmp0(destination, g_dbus_connection_get_unique_name(connection)) == 0)
      return message;
    {
      std::lock_guard<std::mutex> lock(monitor->mutex_);
      const char *sender = g_dbus_message_get_sender(message);
      if (!monitor->fenced_ && g_strcmp0(g_dbus_message_get_member(message), "Hello") == 0 &&
          g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus") == 0)
        ++monitor->hellos_;
      if (!monitor->fenced_ && sender && monitor->sender_ == sender) {
        const char *member = g_dbus_message_get_member(message);
        if (member && std::string(member) == kFence)
          monitor->fenced_ = true;
        else
          monitor->seen_.push_back(describe(message));
      }
    }
    g_object_unref(message);
    return nullptr;
  }

  static std::string describe(GDBusMessage *message) {
    auto text = [](const char *value) { return std::string(value ? value : "-"); };
    GVariant *body = g_dbus_message_get_body(message);
    OwnedString printed{body ? g_variant_print(body, TRUE) : g_strdup("()")};
    return "type " + std::to_string(g_dbus_message_get_message_type(message)) + " flags " +
           std::to_string(g_dbus_message_get_flags(message)) + " to " +
           text(g_dbus_message_get_destination(message)) + " " +
           text(g_dbus_message_get_path(message)) + " " +
           text(g_dbus_message_get_interface(message)) + "." +
           text(g_dbus_message_get_member(message)) + " " + printed.get();
  }

  OwnedConnection connection_;
  OwnedFilter filter_;
  std::mutex mutex_;
  std::string sender_;
  std::vector<std::string> seen_;
  bool fenced_ = false;
  int hellos_ = 0;
};

}  // namespace vi::test

#endif

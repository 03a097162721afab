/*
 * Claims a bus name on a connection and answers incoming method calls from a message filter, with
 * the error or reply that was set last. The setters write that state and the filter reads it in
 * another thread, so both sides hold `mutex_`. The filter is installed before the name is
 * requested, so that no call can reach the name ahead of it.
 */
#include "hostile-peer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bus-connection.h"
#include "simulator-names.h"

namespace vi::test {

HostilePeer::HostilePeer(const std::string &address) {
  ErrorSlot error;
  connection_.reset(connect_to_address(address.c_str(), error.out()));
  if (!connection_) {
    ADD_FAILURE() << error.get()->message;
    return;
  }
  filter_ = OwnedFilter(connection_.get(),
                        g_dbus_connection_add_filter(connection_.get(), answer, this, nullptr));
  OwnedVariant reply{g_dbus_connection_call_sync(
      connection_.get(), names::kBusDaemonName, names::kBusDaemonPath,
      names::kBusDaemonInterface, names::kRequestName,
      g_variant_new("(su)", names::kBusName, names::kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
  if (!reply)
    ADD_FAILURE() << error.get()->message;
}

HostilePeer::~HostilePeer() {
  if (connection_) {
    filter_.reset();
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }
  set_reply(nullptr);
}

void HostilePeer::set_reply(GVariant *body) {
  std::lock_guard<std::mutex> lock(mutex_);
  reply_.reset(body ? g_variant_ref_sink(body) : nullptr);
  // An empty name stands for "no error", so this ends an earlier set_error() and lets the new
  // reply through.
  error_name_.clear();
}

void HostilePeer::set_error(const std::string &name, const std::string &message) {
  std::lock_guard<std::mutex> lock(mutex_);
  error_name_ = name;
  error_message_ = message;
}

GDBusMessage *HostilePeer::answer(GDBusConnection *connection, GDBusMessage *message,
                                  gboolean incoming, gpointer data) {
  // Replies sent below leave through this same filter, and the bus's answer to the name request
  // comes in through it: both must pass unchanged.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  auto *peer = static_cast<HostilePeer *>(data);
  OwnedMessage call{message};  // a filter that drops a message owns it
  OwnedMessage reply;
  const char *member = g_dbus_message_get_member(call.get());
  if (std::strcmp(member, names::kGetAll) == 0) {  // the proxy's property fetch
    reply.reset(g_dbus_message_new_method_reply(call.get()));
    g_dbus_message_set_body(reply.get(), g_variant_new_parsed("(@a{sv} {},)"));
  } else {
    std::lock_guard<std::mutex> lock(peer->mutex_);
    if (!peer->error_name_.empty()) {
      reply.reset(g_dbus_message_new_method_error_literal(
          call.get(), peer->error_name_.c_str(), peer->error_message_.c_str()));
    } else {
      reply.reset(g_dbus_message_new_method_reply(call.get()));
      // The message takes its own reference, so one stored body can answer many calls. It must be
      // a tuple; null gives a reply without arguments.
      g_dbus_message_set_body(reply.get(), peer->reply_.get());
    }
  }
  ErrorSlot error;
  if (!g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                      nullptr, error.out()))
    ADD_FAILURE() << "the peer could not answer: " << error.get()->message;
  // Null ends the handling here; passing the call on would let GDBus send a second answer.
  return nullptr;
}

}  // namespace vi::test

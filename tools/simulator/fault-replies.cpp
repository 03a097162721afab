/*
 * Carries out one fault on one D-Bus call and returns the text that describes the outcome. A
 * normal, error or chosen reply goes out at once. A delayed one waits in a Delayed record that a
 * GLib timeout owns, with the timeout's id in `delayed_` so that the destructor can cancel it.
 * Calls that get no reply are kept in `unanswered_`.
 */
#include "fault-replies.h"

#include <algorithm>
#include <utility>

namespace vi::sim {

namespace {

// Sends `body` as the reply whatever its type: GLib would refuse to send a
// reply that does not match the introspection data, which is the point here.
void return_unchecked(GDBusMethodInvocation *invocation, GVariant *body) {
  GDBusMessage *call = g_dbus_method_invocation_get_message(invocation);
  OwnedMessage reply{g_dbus_message_new_method_reply(call)};
  g_dbus_message_set_body(reply.get(), body);
  g_dbus_connection_send_message(g_dbus_method_invocation_get_connection(invocation), reply.get(),
                                 G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
}

}  // namespace

// What a late reply needs once answer() has returned. `replies` is a bare pointer, which holds
// because the destructor removes the pending timeouts.
struct FaultReplies::Delayed {
  FaultReplies *replies;
  OwnedInvocation invocation;
  OwnedVariant body;
  guint source;
};

FaultReplies::~FaultReplies() {
  // Removing a source runs its destroy function, which deletes the Delayed and drops its
  // invocation with no reply sent.
  for (guint source : std::exchange(delayed_, {}))
    g_source_remove(source);
}

std::string FaultReplies::answer(OwnedInvocation invocation, const Fault &fault, GVariant *body,
                                 const std::string &answer) {
  // Sinking a floating body gives it an owner, so the cases that never send it free it too.
  OwnedVariant owned_body{g_variant_ref_sink(body)};
  // The return functions take over a reference to the invocation.
  switch (fault.kind) {
    case FaultKind::kNone:
      g_dbus_method_invocation_return_value(invocation.release(), owned_body.get());
      return answer;
    case FaultKind::kError:
      g_dbus_method_invocation_return_dbus_error(invocation.release(), fault.error_name.c_str(),
                                                 "Simulated failure");
      return "error " + fault.error_name;
    case FaultKind::kReply:
      // Passed with get(), since return_unchecked does not use up the reference; `invocation`
      // drops it on return.
      return_unchecked(invocation.get(), fault.reply.get());
      return describe_fault(fault);
    case FaultKind::kDelay: {
      // The id is known only once the timeout exists, so it starts as 0 and is filled in next.
      auto *delayed = new Delayed{this, std::move(invocation), std::move(owned_body), 0};
      delayed->source = g_timeout_add_full(G_PRIORITY_DEFAULT, fault.delay_ms, send_delayed,
                                           delayed,
                                           [](gpointer data) { delete static_cast<Delayed *>(data); });
      delayed_.push_back(delayed->source);
      return answer + " after " + std::to_string(fault.delay_ms) + " ms";
    }
    case FaultKind::kNoReply:
      unanswered_.push_back(std::move(invocation));
      return "no reply";
    case FaultKind::kExit:
      unanswered_.push_back(std::move(invocation));
      return "no reply, leaving the bus";
  }
  return answer;
}

gboolean FaultReplies::send_delayed(gpointer data) {
  auto *delayed = static_cast<Delayed *>(data);
  auto &pending = delayed->replies->delayed_;
  // The id goes before the source ends, so the destructor never removes a finished one.
  // G_SOURCE_REMOVE then has GLib delete `delayed`.
  pending.erase(std::find(pending.begin(), pending.end(), delayed->source));
  g_dbus_method_invocation_return_value(delayed->invocation.release(), delayed->body.get());
  return G_SOURCE_REMOVE;
}

}  // namespace vi::sim

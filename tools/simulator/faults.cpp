#include "faults.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "messages.h"
#include "parse-number.h"

namespace vi::sim {

namespace {

constexpr char kDefaultErrorName[] = "com.velm.VirtualInput.Error.Failed";

// GVariant's text parser takes some eighty bytes for each byte of text; a
// test rig's reply needs nothing near this.
constexpr size_t kMaxReplyText = 65536;

// What D-Bus carries: the bus daemon checks every message (libdbus's
// validation) and drops the sender of one past these; GLib checks each
// message that it reads likewise, and closes the connection that brought
// it. A signature is a message body's, a variant's or a signature value's.
constexpr size_t kMaxSignature = 255;
constexpr int kMaxArraysInARow = 32;  // "aaa…": 'a' directly after 'a'
constexpr int kMaxNesting = 32;       // '(' in one signature, and '{' on their own
constexpr int kMaxDepth = 64;         // containers in containers, variants included

bool invalid(GError **error, const char *what, const char *text) {
  g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: %s", what,
              quote_argument(text).get());
  return false;
}

// Why D-Bus cannot carry values of `signature` (`length` characters of
// GVariant types), or null if it can.
const char *signature_refusal(const char *signature, size_t length) {
  if (length > kMaxSignature)
    return "a signature in it is longer than 255 characters";
  int arrays = 0, structures = 0, entries = 0;
  char last = '\0';
  for (const char *c = signature; c < signature + length; last = *c++) {
    switch (*c) {
      case 'm':
        return "it holds a maybe type";
      case 'a':
        if (++arrays > kMaxArraysInARow)
          return "a signature in it has more than 32 arrays in a row";
        break;
      case '(':
        if (++structures > kMaxNesting)
          return "a signature in it nests more than 32 structures";
        break;
      case ')':
        if (last == '(')
          return "it holds an empty structure";
        --structures;
        break;
      case '{':
        if (last != 'a')
          return "it holds a dictionary entry outside an array";
        if (++entries > kMaxNesting)
          return "a signature in it nests more than 32 dictionary entries";
        break;
      case '}':
        --entries;
        break;
    }
    if (*c != 'a')
      arrays = 0;
  }
  return nullptr;
}

const char *signature_refusal(const char *signature) {
  return signature_refusal(signature, std::strlen(signature));
}

// How deep `type` nests containers.
int type_depth(const GVariantType *type) {
  if (g_variant_type_is_basic(type))
    return 0;
  if (g_variant_type_is_variant(type))
    return 1;
  if (g_variant_type_is_array(type) || g_variant_type_is_maybe(type))
    return 1 + type_depth(g_variant_type_element(type));
  int deepest = 0;
  for (const GVariantType *item = g_variant_type_first(type); item;
       item = g_variant_type_next(item))
    deepest = std::max(deepest, type_depth(item));
  return 1 + deepest;
}

// How deep `value` nests containers, variants included, as GLib counts when
// it reads a message: an empty array as deep as its type.
int value_depth(GVariant *value) {
  if (!g_variant_is_container(value))
    return 0;
  if (g_variant_n_children(value) == 0)
    return type_depth(g_variant_get_type(value));
  int deepest = 0;
  GVariantIter children;
  g_variant_iter_init(&children, value);
  while (OwnedVariant child{g_variant_iter_next_value(&children)})
    deepest = std::max(deepest, value_depth(child.get()));
  return 1 + deepest;
}

// The first refusal that `check` gives for one of `container`'s children,
// or null if it gives none.
template <typename Check>
const char *first_refusal(GVariant *container, Check check) {
  GVariantIter children;
  g_variant_iter_init(&children, container);
  while (OwnedVariant child{g_variant_iter_next_value(&children)}) {
    if (const char *why = check(child.get()))
      return why;
  }
  return nullptr;
}

// Why D-Bus cannot carry `value` for the signatures in it, or null if it can.
const char *signatures_refusal(GVariant *value) {
  const GVariantType *type = g_variant_get_type(value);
  if (g_variant_type_equal(type, G_VARIANT_TYPE_SIGNATURE))
    return signature_refusal(g_variant_get_string(value, nullptr));
  if (!g_variant_is_container(value))
    return nullptr;
  if (g_variant_type_is_variant(type)) {
    OwnedVariant inner{g_variant_get_variant(value)};
    if (const char *why = signature_refusal(g_variant_get_type_string(inner.get())))
      return why;
  }
  return first_refusal(value, signatures_refusal);
}

// Why D-Bus cannot carry `body`, a tuple, as a message body, or null if it can.
const char *body_refusal(GVariant *body) {
  // The message's signature is the tuple's without its parentheses.
  const char *type = g_variant_get_type_string(body);
  if (const char *why = signature_refusal(type + 1, std::strlen(type) - 2))
    return why;
  return first_refusal(body, [](GVariant *argument) -> const char * {
    if (const char *why = signatures_refusal(argument))
      return why;
    // libdbus alone would take an array of numbers a level deeper; GLib,
    // reading the reply, would refuse it and close the caller's connection.
    return value_depth(argument) > kMaxDepth ? "it nests containers more than 64 deep" : nullptr;
  });
}

// Why D-Bus cannot carry `body` where the simulator sends it deepest: in
// TakeRecord's reply, which holds it as an answer in a variant of an entry
// of an array, four containers deeper, and gives it a signature of its own,
// with its parentheses. Null if it can.
const char *record_refusal(GVariant *body) {
  OwnedVariant entry{g_variant_ref_sink(
      record_entry("", "", 0, Answer{AnswerKind::kBody, OwnedVariant{g_variant_ref(body)}, 0}))};
  GVariant *entries[] = {entry.get()};
  OwnedVariant record{g_variant_ref_sink(record_reply(entries, 1, 0))};
  return body_refusal(record.get());
}

bool parse_reply(const char *text, Fault *fault, GError **error) {
  if (std::strlen(text) > kMaxReplyText) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                "a reply body is at most %zu characters of text, not %zu", kMaxReplyText,
                std::strlen(text));
    return false;
  }
  // GLib's parser takes a string that is not UTF-8 for a programming error:
  // a critical, and no value and no error.
  if (!g_utf8_validate(text, -1, nullptr))
    return invalid(error, "a reply body is UTF-8 text", text);
  ErrorSlot parse_error;
  OwnedVariant body{g_variant_parse(nullptr, text, nullptr, nullptr, parse_error.out())};
  if (!body) {
    OwnedString what{g_strdup_printf("bad reply (%s)", parse_error.get()->message)};
    return invalid(error, what.get(), text);
  }
  if (!g_variant_is_of_type(body.get(), G_VARIANT_TYPE_TUPLE))
    return invalid(error, "a reply body is a tuple, like ('text',)", text);
  const char *where = "";
  const char *why = body_refusal(body.get());
  if (!why && (why = record_refusal(body.get())))
    where = " in the record (TakeRecord holds it deeper)";
  if (why) {
    OwnedString what{g_strdup_printf("D-Bus cannot carry this reply%s: %s", where, why)};
    return invalid(error, what.get(), text);
  }
  fault->kind = FaultKind::kReply;
  fault->reply = std::move(body);
  return true;
}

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

bool parse_fault_target(const char *text, FaultTarget *target, GError **error) {
  if (std::strcmp(text, "count") == 0) {
    *target = FaultTarget{true, 0};
    return true;
  }
  gint64 port = 0;
  if (!parse_number("a port", text, 0, G_MAXUINT32, &port, nullptr))
    return invalid(error, "a fault target is \"count\" or a port number", text);
  *target = FaultTarget{false, static_cast<guint32>(port)};
  return true;
}

bool parse_fault(const char *text, const FaultTarget &target, Fault *fault, GError **error) {
  const char *equals = std::strchr(text, '=');
  std::string mode = equals ? std::string(text, equals - text) : std::string(text);
  const char *argument = equals ? equals + 1 : nullptr;
  Fault parsed;

  if (mode == "none" && !argument) {
    parsed.kind = FaultKind::kNone;
  } else if (mode == "error") {
    parsed.kind = FaultKind::kError;
    parsed.error_name = argument ? argument : kDefaultErrorName;
    if (!g_dbus_is_error_name(parsed.error_name.c_str()))
      return invalid(error, "not a D-Bus error name", parsed.error_name.c_str());
  } else if (mode == "wrong-type" && !argument) {
    parsed.kind = FaultKind::kReply;
    parsed.reply.reset(g_variant_ref_sink(
        target.is_count ? g_variant_new("(v)", g_variant_new_string("wrong"))
                        : g_variant_new("(s)", "wrong")));
  } else if (mode == "reply" && argument) {
    if (!parse_reply(argument, &parsed, error))
      return false;
  } else if (mode == "delay" && argument) {
    gint64 ms = 0;
    if (!parse_number("a delay", argument, 0, G_MAXUINT, &ms, nullptr))
      return invalid(error, "a delay is a number of milliseconds", argument);
    parsed.kind = FaultKind::kDelay;
    parsed.delay_ms = static_cast<guint>(ms);
  } else if (mode == "no-reply" && !argument) {
    parsed.kind = FaultKind::kNoReply;
  } else if (mode == "exit" && !argument) {
    parsed.kind = FaultKind::kExit;
  } else {
    return invalid(error,
                   "a fault is none, error[=NAME], wrong-type, reply=GVARIANT, delay=MS, "
                   "no-reply or exit",
                   text);
  }
  *fault = std::move(parsed);
  return true;
}

bool parse_fault_option(const char *text, FaultTarget *target, Fault *fault, GError **error) {
  const char *colon = std::strchr(text, ':');
  if (!colon)
    return invalid(error, "a fault is given as TARGET:FAULT, like 3:no-reply", text);
  std::string target_text(text, colon - text);
  FaultTarget parsed_target;
  if (!parse_fault_target(target_text.c_str(), &parsed_target, error) ||
      !parse_fault(colon + 1, parsed_target, fault, error))
    return false;
  *target = parsed_target;
  return true;
}

std::string describe_fault(const Fault &fault) {
  switch (fault.kind) {
    case FaultKind::kNone:
      return "none";
    case FaultKind::kError:
      return "error " + fault.error_name;
    case FaultKind::kReply: {
      OwnedString text{g_variant_print(fault.reply.get(), TRUE)};
      return std::string("reply ") + text.get();
    }
    case FaultKind::kDelay:
      return "delay " + std::to_string(fault.delay_ms) + " ms";
    case FaultKind::kNoReply:
      return "no reply";
    case FaultKind::kExit:
      return "exit";
  }
  return "?";
}

const Fault &Faults::operator[](const FaultTarget &target) const {
  static const Fault none;
  for (const auto *faults : {&set_, &configured_}) {
    auto found = faults->find(target);
    if (found != faults->end())
      return found->second;
  }
  return none;
}

Answer Faults::answer(const FaultTarget &target, GVariant *value) const {
  OwnedVariant owned_value{g_variant_ref_sink(value)};
  const Fault &fault = (*this)[target];
  switch (fault.kind) {
    case FaultKind::kNone:
      return Answer{AnswerKind::kAnswer, std::move(owned_value), 0};
    case FaultKind::kError:
      return Answer{AnswerKind::kError,
                    OwnedVariant{g_variant_ref_sink(g_variant_new_string(fault.error_name.c_str()))},
                    0};
    case FaultKind::kReply:
      return Answer{AnswerKind::kBody, OwnedVariant{g_variant_ref(fault.reply.get())}, 0};
    case FaultKind::kDelay:
      return Answer{AnswerKind::kHeld, std::move(owned_value), fault.delay_ms};
    case FaultKind::kNoReply:
      return Answer{AnswerKind::kNoReply, nullptr, 0};
    case FaultKind::kExit:
      return Answer{AnswerKind::kExit, nullptr, 0};
  }
  return Answer{};
}

void Faults::reply(const FaultTarget &target, OwnedInvocation invocation, GVariant *body,
                   std::function<void(bool answered)> ending) {
  OwnedVariant owned_body{g_variant_ref_sink(body)};
  const Fault &fault = (*this)[target];
  // The return functions take over a reference to the invocation.
  switch (fault.kind) {
    case FaultKind::kNone:
      g_dbus_method_invocation_return_value(invocation.release(), owned_body.get());
      return;
    case FaultKind::kError:
      g_dbus_method_invocation_return_dbus_error(invocation.release(), fault.error_name.c_str(),
                                                 "Simulated failure");
      return;
    case FaultKind::kReply:
      return_unchecked(invocation.get(), fault.reply.get());
      return;
    case FaultKind::kDelay: {
      HeldCall &call = hold(std::move(invocation));
      call.body = std::move(owned_body);
      call.ending = std::move(ending);
      call.timer.reset(g_timeout_add(fault.delay_ms, send_late, &call));
      return;
    }
    case FaultKind::kNoReply:
    case FaultKind::kExit:
      hold(std::move(invocation));
      return;
  }
}

Faults::HeldCall &Faults::hold(OwnedInvocation invocation) {
  if (held_.size() >= kMaxHeldCalls) {
    if (held_.front().ending)
      held_.front().ending(false);
    held_.pop_front();
  }
  held_.push_back(HeldCall{this, {}, std::move(invocation), {}, {}, {}});
  held_.back().self = std::prev(held_.end());
  return held_.back();
}

gboolean Faults::send_late(gpointer data) {
  auto *call = static_cast<HeldCall *>(data);
  call->timer.release();  // the source goes as this returns
  if (call->ending)
    call->ending(true);
  g_dbus_method_invocation_return_value(call->invocation.release(), call->body.get());
  call->faults->held_.erase(call->self);
  return G_SOURCE_REMOVE;
}

}  // namespace vi::sim

#include "faults.h"

#include <cstring>

#include "glib-owners.h"
#include "parse-number.h"

namespace vi::sim {

namespace {

constexpr char kDefaultErrorName[] = "com.velm.VirtualInput.Error.Failed";

bool invalid(GError **error, const char *what, const char *text) {
  g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: \"%s\"", what, text);
  return false;
}

// Whether D-Bus can carry `value`: it has no maybe type, at any depth,
// inside variants too.
bool travels_on_dbus(GVariant *value) {
  if (std::strchr(g_variant_get_type_string(value), 'm'))
    return false;
  if (!g_variant_is_container(value))
    return true;
  GVariantIter children;
  g_variant_iter_init(&children, value);
  while (OwnedVariant child{g_variant_iter_next_value(&children)})
    if (!travels_on_dbus(child.get()))
      return false;
  return true;
}

std::shared_ptr<GVariant> own(GVariant *value) {
  if (!value)
    return {};
  return std::shared_ptr<GVariant>(g_variant_ref_sink(value), g_variant_unref);
}

}  // namespace

const Fault &FaultTable::operator[](const FaultTarget &target) const {
  static const Fault none;
  auto found = current_.find(target);
  return found == current_.end() ? none : found->second;
}

void FaultTable::set(const FaultTarget &target, Fault fault) {
  if (fault.kind == FaultKind::kNone)
    current_.erase(target);
  else
    current_[target] = std::move(fault);
}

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
    parsed.reply = own(target.is_count ? g_variant_new("(v)", g_variant_new_string("wrong"))
                                       : g_variant_new("(s)", "wrong"));
  } else if (mode == "reply" && argument) {
    parsed.kind = FaultKind::kReply;
    ErrorSlot parse_error;
    parsed.reply = own(g_variant_parse(nullptr, argument, nullptr, nullptr, parse_error.out()));
    if (!parsed.reply) {
      g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "bad reply \"%s\": %s",
                  argument, parse_error.get()->message);
      return false;
    }
    if (!g_variant_is_of_type(parsed.reply.get(), G_VARIANT_TYPE_TUPLE))
      return invalid(error, "a reply body is a tuple, like ('text',)", argument);
    if (!travels_on_dbus(parsed.reply.get()))
      return invalid(error, "D-Bus has no maybe types, which this reply holds", argument);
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
  return parse_fault_target(target_text.c_str(), target, error) &&
         parse_fault(colon + 1, *target, fault, error);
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

}  // namespace vi::sim

// The simulator's faults, "TARGET:FAULT" from any text, as --fault and
// SetFault take them: refused with one line of valid UTF-8, or read into a
// fault that can be done. Above all, a reply body that is taken is one that
// D-Bus carries: GLib makes a message of it, and reads the message back as
// the same body.
#include <gio/gio.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "faults.h"
#include "fuzz-check.h"
#include "glib-owners.h"

namespace {

using vi::sim::Fault;
using vi::sim::FaultKind;

// Whether `body` goes through a D-Bus message unchanged.
bool travels(GVariant *body) {
  vi::OwnedMessage message{g_dbus_message_new_signal("/a", "a.b", "c")};
  g_dbus_message_set_serial(message.get(), 1);
  g_dbus_message_set_body(message.get(), body);
  gsize size = 0;
  vi::OwnedString blob{reinterpret_cast<char *>(
      g_dbus_message_to_blob(message.get(), &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr))};
  if (!blob)
    return false;
  vi::OwnedMessage read{g_dbus_message_new_from_blob(reinterpret_cast<guchar *>(blob.get()), size,
                                                     G_DBUS_CAPABILITY_FLAGS_NONE, nullptr)};
  if (!read)
    return false;
  // An empty tuple is a message without a body, which reads back as none.
  GVariant *read_body = g_dbus_message_get_body(read.get());
  return read_body ? g_variant_equal(read_body, body) : g_variant_n_children(body) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find('\0') != std::string::npos)
    return 0;  // neither an argument nor a D-Bus string holds one
  vi::sim::FaultTarget target;
  Fault fault;
  vi::ErrorSlot error;
  if (!vi::sim::parse_fault_option(text.c_str(), &target, &fault, error.out())) {
    VI_FUZZ_CHECK(vi::fuzz::is_one_line(error.get()), text, "refused without one line");
    return 0;
  }
  VI_FUZZ_CHECK(!error, text, "took the fault and set an error");
  switch (fault.kind) {
    case FaultKind::kReply:
      VI_FUZZ_CHECK(fault.reply && g_variant_is_of_type(fault.reply.get(), G_VARIANT_TYPE_TUPLE),
                    text, "took a reply that is not a tuple");
      VI_FUZZ_CHECK(travels(fault.reply.get()), text, "took a reply D-Bus cannot carry");
      break;
    case FaultKind::kError:
      VI_FUZZ_CHECK(g_dbus_is_error_name(fault.error_name.c_str()), text,
                    "took an error that is not a D-Bus error name");
      break;
    default:
      break;
  }
  VI_FUZZ_CHECK(g_utf8_validate(vi::sim::describe_fault(fault).c_str(), -1, nullptr), text,
                "described the fault in other than UTF-8");
  return 0;
}

/*
 * Builds the requests that call_service sends and supplies the readers that check their replies.
 * port_request and port_count_request fill in the path, interface, method and arguments, and
 * attach the reader that fits the method. A reader checks the reply's type before unpacking it,
 * and writes the answer only once the checks have passed.
 */
#include "service-request.h"

#include "service-names.h"

namespace vi {
namespace {

// The message names the reply's type, and that of the value it holds when
// `boxed` is the reply's variant's contents.
void set_wrong_reply_type(GError **error, const char *method, GVariant *reply, GVariant *boxed,
                          const char *expected) noexcept {
  // For a count reply that boxes an int32, the message reads: has type "(v)" holding "i"; expected
  // "(v)" holding "u".
  if (boxed)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE,
                "The reply to %s has type \"%s\" holding \"%s\"; expected %s", method,
                g_variant_get_type_string(reply), g_variant_get_type_string(boxed), expected);
  else
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE,
                "The reply to %s has type \"%s\"; expected %s", method,
                g_variant_get_type_string(reply), expected);
}

bool read_port_answer(GVariant *reply, const char *method, guint32 *answer,
                      GError **error) noexcept {
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
    set_wrong_reply_type(error, method, reply, nullptr, "\"(b)\"");
    return false;
  }
  // The "b" format writes a whole gboolean through the pointer, so the value is read into one
  // before it becomes the guint32 answer.
  gboolean value = FALSE;
  g_variant_get(reply, "(b)", &value);
  *answer = value ? TRUE : FALSE;
  return true;
}

bool read_port_count(GVariant *reply, const char *method, guint32 *count,
                     GError **error) noexcept {
  constexpr char kExpected[] = "\"(v)\" holding \"u\"";
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
    set_wrong_reply_type(error, method, reply, nullptr, kExpected);
    return false;
  }
  OwnedVariant boxed{g_variant_get_child_value(reply, 0)};
  OwnedVariant value{g_variant_get_variant(boxed.get())};
  // The check for "(v)" accepts a variant with any contents, so the boxed value needs a check of
  // its own.
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
    set_wrong_reply_type(error, method, reply, value.get(), kExpected);
    return false;
  }
  *count = g_variant_get_uint32(value.get());
  return true;
}

}  // namespace

bool port_request(gint32 port, const char *method, const guint32 *duration,
                  ServiceRequest *request, GError **error) noexcept {
  OwnedString path{g_strdup_printf("%s/%d", names::kPortBasePath, port)};
  if (!g_variant_is_object_path(path.get())) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                "Port %d has no valid object path (%s)", port, path.get());
    return false;
  }
  // The request is first written here, so a refused port leaves it as it was. Port 0 gets this far
  // too: only the path's syntax is checked, and whether the port exists is for the service to say.
  request->path = std::move(path);
  request->interface = names::kPortInterface;
  request->method = method;
  // g_variant_new returns a floating reference; sinking it gives the request a full one, which its
  // owner releases.
  if (duration)
    request->parameters.reset(g_variant_ref_sink(g_variant_new("(u)", *duration)));
  request->read_reply = read_port_answer;
  return true;
}

ServiceRequest port_count_request() noexcept {
  ServiceRequest request;
  request.path.reset(g_strdup(names::kRootPath));
  request.interface = names::kPropertiesInterface;
  request.method = names::kGet;
  // The call goes to the properties interface, while the interface that has the property travels
  // as the first argument.
  request.parameters.reset(
      g_variant_ref_sink(g_variant_new("(ss)", names::kRootInterface, names::kMaxPorts)));
  request.read_reply = read_port_count;
  return request;
}

}  // namespace vi

// The port count: the service's "MaxPorts" property, read with an explicit Get.
#include <virtualinput.h>

#include "export.h"
#include "glib-owners.h"
#include "service-call.h"
#include "service-names.h"

using namespace vi;

VI_EXPORT gboolean virtual_input_number_of_ports(guint32 *count, GError **error) noexcept {
  ServiceProxy proxy{names::kRootPath, names::kPropertiesInterface, error};
  if (!proxy.get())
    return FALSE;

  OwnedVariant reply = proxy.call(
      names::kGet, g_variant_new("(ss)", names::kRootInterface, names::kMaxPorts), error);
  if (!reply)
    return FALSE;

  constexpr char kExpected[] = "\"(v)\" holding \"u\"";
  if (!g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(v)"))) {
    set_wrong_reply_type(error, names::kGet, reply.get(), nullptr, kExpected);
    return FALSE;
  }
  OwnedVariant boxed{g_variant_get_child_value(reply.get(), 0)};
  OwnedVariant value{g_variant_get_variant(boxed.get())};
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
    set_wrong_reply_type(error, names::kGet, reply.get(), value.get(), kExpected);
    return FALSE;
  }
  if (count)
    *count = g_variant_get_uint32(value.get());
  return TRUE;
}

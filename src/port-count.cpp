// The port count: the service's "MaxPorts" property, read with an explicit Get.
#include <virtualinput.h>

#include "export.h"
#include "service-call.h"

using namespace vi;

VI_EXPORT gboolean virtual_input_number_of_ports(guint32 *count, GError **error) noexcept {
  guint32 answer = 0;
  if (!call_service(port_count_request(), &answer, error))
    return FALSE;
  if (count)
    *count = answer;
  return TRUE;
}

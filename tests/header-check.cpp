// The public header on its own, in C++: unmangled, and declared not to throw.
#include <virtualinput.h>

static_assert(noexcept(virtual_input_port_activate(0, nullptr, nullptr)), "noexcept");
static_assert(noexcept(virtual_input_number_of_ports(nullptr, nullptr)), "noexcept");

extern "C" gboolean (*const check_activate)(gint32, gboolean *, GError **) noexcept;
gboolean (*const check_activate)(gint32, gboolean *, GError **) noexcept =
    virtual_input_port_activate;

#!/usr/bin/python3
"""Operating virtual input ports from Python, through GObject introspection.

Run it against the simulator on a private bus:
  virtual-input-simulator --private -- /usr/bin/python3 examples/ports.py
With the library installed elsewhere than /usr, GI_TYPELIB_PATH names its
girepository-1.0 directory and LD_LIBRARY_PATH its library directory.
"""
import sys

try:
    import gi
except ImportError:
    sys.exit(f"{sys.executable} has no PyGObject ('gi'): use Debian's /usr/bin/python3 "
             "(package python3-gi), or a venv made from it with --system-site-packages")

gi.require_version("Gio", "2.0")
gi.require_version("VirtualInput", "1.0")
from gi.repository import GLib, Gio, VirtualInput  # noqa: E402

# Lines in order with the simulator's own, when both share a terminal or a pipe.
sys.stdout.reconfigure(line_buffering=True)

try:
    ports = VirtualInput.number_of_ports()
except GLib.Error as error:
    sys.exit(f"Cannot read the port count: {error.message}")
print(f"The service has {ports} ports")
if ports < 2:
    sys.exit("This example needs two ports.")

# Each command returns the service's answer as a bool.
print("activate port 0:", VirtualInput.port_activate(0))
print("activate port 1 for 250 ms:", VirtualInput.port_activate_duration(1, 250))
print("deactivate port 0:", VirtualInput.port_deactivate(0))
print("deactivate port 0 again:", VirtualInput.port_deactivate(0))

# Every failure raises GLib.Error with GIO's domain and code, as in C; an error
# sent by the service keeps its D-Bus name.
try:
    VirtualInput.port_activate(ports)
except GLib.Error as error:
    if Gio.DBusError.is_remote_error(error):
        print(f"activate port {ports}: the service refused:",
              Gio.DBusError.get_remote_error(error))
    else:
        print(f"activate port {ports}: failed: {error.message}")

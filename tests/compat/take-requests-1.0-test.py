"""A test suite as its users wrote them against 1.0's simulator: it drives
the control interface through Gio alone and reads the record with
TakeRequests, each answer as the log's text. It must pass against every
later simulator of major version 1.

Run under the simulator: virtual-input-simulator --private --control -- python3 THIS
"""
import unittest

from gi.repository import Gio, GLib

BUS_NAME = "com.velm.VirtualInput"
PORT_PATH = "/com/velm/VirtualInput/Port/"
PORT_INTERFACE = "com.velm.VirtualInput.Port"
SIMULATOR_PATH = "/com/velm/VirtualInput/Simulator"
SIMULATOR_INTERFACE = "com.velm.VirtualInput.Simulator"


class RecordOf10(unittest.TestCase):
    def setUp(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
        self.control("Reset")

    def control(self, method, parameters=None):
        return self.bus.call_sync(BUS_NAME, SIMULATOR_PATH, SIMULATOR_INTERFACE, method,
                                  parameters, None, Gio.DBusCallFlags.NONE, -1, None)

    def port(self, port, method, parameters=None):
        try:
            return self.bus.call_sync(BUS_NAME, PORT_PATH + str(port), PORT_INTERFACE, method,
                                      parameters, None, Gio.DBusCallFlags.NONE, 5000,
                                      None).unpack()
        except GLib.Error as error:
            return Gio.DBusError.get_remote_error(error)

    def take_requests(self):
        requests, dropped = self.control("TakeRequests").unpack()
        self.assertEqual(dropped, 0)
        return requests

    def test_each_answer_as_the_log_gives_it(self):
        self.control("SetFault", GLib.Variant("(ss)", ("1", "delay=20")))
        self.control("SetFault", GLib.Variant("(ss)", ("2", "error=com.velm.Test.Busy")))
        self.control("SetFault", GLib.Variant("(ss)", ("3", "wrong-type")))
        self.port(0, "Activate")
        self.port(0, "ActivateWithDuration", GLib.Variant("(u)", (1500,)))
        self.port(0, "Deactivate")
        self.port(0, "Deactivate")
        self.port(1, "Activate")
        self.port(2, "Activate")
        self.port(3, "Activate")
        self.port(9, "Activate")
        self.assertEqual(self.take_requests(), [
            (PORT_PATH + "0", "Activate", 0, "true"),
            (PORT_PATH + "0", "ActivateWithDuration", 1500, "true"),
            (PORT_PATH + "0", "Deactivate", 0, "true"),
            (PORT_PATH + "0", "Deactivate", 0, "false"),
            (PORT_PATH + "1", "Activate", 0, "true after 20 ms"),
            (PORT_PATH + "2", "Activate", 0, "error com.velm.Test.Busy"),
            (PORT_PATH + "3", "Activate", 0, "reply ('wrong',)"),
            (PORT_PATH + "9", "Activate", 0, "error org.freedesktop.DBus.Error.UnknownObject"),
        ])
        self.assertEqual(self.take_requests(), [])

    def test_the_record_is_shared_with_take_record(self):
        self.port(0, "Activate")
        self.assertEqual(len(self.take_requests()), 1)
        self.assertEqual(self.control("TakeRecord").unpack(), ([], 0))

    def test_reset_empties_the_record(self):
        self.port(0, "Activate")
        self.control("Reset")
        self.assertEqual(self.take_requests(), [])
        self.assertFalse(self.control("IsActive", GLib.Variant("(u)", (0,))).unpack()[0])


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""The library through GObject introspection, as a Python application uses it.

Run under the simulator with its control interface, on a private bus:
  virtual-input-simulator --private --control -- python3 python-bindings-test.py
GI_TYPELIB_PATH and LD_LIBRARY_PATH name the typelib and the library under
test; VI_TEST_BUS_CONFIG is the bus configuration for a bus without the
service.

Each failure is compared with what the C function gives for the same call,
made in this process through ctypes: the binding must hand on GLib's error
unchanged.
"""
import contextlib
import ctypes
import os
import subprocess
import sys
import threading
import unittest

import gi

gi.require_version("GLib", "2.0")
gi.require_version("Gio", "2.0")
gi.require_version("VirtualInput", "1.0")
from gi.repository import GLib, Gio, VirtualInput  # noqa: E402

SIMULATOR_PATH = "/com/velm/VirtualInput/Simulator"
SIMULATOR_INTERFACE = "com.velm.VirtualInput.Simulator"
BUS_NAME = "com.velm.VirtualInput"


PORT_PATH = "/com/velm/VirtualInput/Port/{}"


class IntWithOtherIndex(int):
    """An int whose __index__ and __int__ give another number than its value
    (PyGObject takes __int__'s)."""

    def __new__(cls, value, index):
        number = super().__new__(cls, value)
        number.index = index
        return number

    def __index__(self):
        return self.index

    __int__ = __index__


class IndexOnly:
    """Not an int (numbers.Integral), though it has __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        return f"IndexOnly({self.value})"


# The checked functions: (name, the names of the checked arguments, valid
# values for them, what follows them in an asynchronous call).
ASYNC_REST = {"cancellable": None, "callback": None, "user_data": None}
CHECKED_FUNCTIONS = (
    ("port_activate", ("port",), (1,), {}),
    ("port_deactivate", ("port",), (1,), {}),
    ("port_activate_duration", ("port", "duration"), (1, 5), {}),
    ("port_activate_async", ("port",), (1,), ASYNC_REST),
    ("port_deactivate_async", ("port",), (1,), ASYNC_REST),
    ("port_activate_duration_async", ("port", "duration"), (1, 5), ASYNC_REST),
)
BAD_VALUES = {
    "port": ((3.7, TypeError), (-0.5, TypeError), (3.0, TypeError), (True, TypeError),
             (False, TypeError), ("2", TypeError), (float("nan"), TypeError),
             (float("inf"), TypeError), (None, TypeError), (2**31, OverflowError),
             (-2**31 - 1, OverflowError), (IntWithOtherIndex(2**31, 5), OverflowError),
             (IndexOnly(2), TypeError)),
    "duration": ((0.5, TypeError), (5.0, TypeError), (True, TypeError), ("5", TypeError),
                 (None, TypeError), (-1, OverflowError), (2**32, OverflowError),
                 (IntWithOtherIndex(-1, 5), OverflowError), (IndexOnly(5), TypeError)),
}


def passing_ways(function, names, values, rest=None):
    """Each way Python passes `values` to `function`'s arguments `names`,
    with `rest` (keyword arguments that follow them) given by position or by
    keyword likewise."""
    rest = rest or {}
    by_keyword = dict(zip(names, values))
    ways = {
        "by position": lambda: function(*values, *rest.values()),
        "by keyword": lambda: function(**by_keyword, **rest),
        "by keyword, last first": lambda: function(**dict(reversed(by_keyword.items())),
                                                    **dict(reversed(rest.items()))),
        "by position, the rest by keyword": lambda: function(*values, **rest),
    }
    if len(names) > 1:
        ways["first by position, second by keyword"] = lambda: function(
            values[0], **{names[1]: values[1]}, **rest)
    return ways


class CError(ctypes.Structure):
    _fields_ = [("domain", ctypes.c_uint32), ("code", ctypes.c_int), ("message", ctypes.c_char_p)]


class CLibrary:
    """The same four functions, called as a C program calls them."""

    ARGUMENTS = {
        "port_activate": [ctypes.c_int32],
        "port_activate_duration": [ctypes.c_int32, ctypes.c_uint32],
        "port_deactivate": [ctypes.c_int32],
        "number_of_ports": [],
    }

    def __init__(self):
        self.lib = ctypes.CDLL("libvirtualinput.so")
        glib = ctypes.CDLL("libglib-2.0.so.0")
        glib.g_quark_to_string.restype = ctypes.c_char_p
        glib.g_error_free.argtypes = [ctypes.POINTER(CError)]
        self.glib = glib

    def call(self, name, *args):
        """Returns (True, answer) or (False, (domain, code, message))."""
        function = getattr(self.lib, "virtual_input_" + name)
        out = ctypes.c_uint32(0xDEADBEEF)  # a gboolean or a guint32
        error = ctypes.POINTER(CError)()
        function.argtypes = self.ARGUMENTS[name] + [ctypes.c_void_p, ctypes.c_void_p]
        if function(*args, ctypes.byref(out), ctypes.byref(error)):
            return True, out.value
        failure = (self.glib.g_quark_to_string(error.contents.domain).decode(),
                   error.contents.code, error.contents.message.decode())
        self.glib.g_error_free(error)
        return False, failure


def control_connection():
    # A connection of the test's own: the library's calls must not share it.
    return Gio.DBusConnection.new_for_address_sync(
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


@contextlib.contextmanager
def system_bus_address(address):
    saved = os.environ["DBUS_SYSTEM_BUS_ADDRESS"]
    os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = address
    try:
        yield
    finally:
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = saved


@contextlib.contextmanager
def bus_without_service():
    daemon = subprocess.Popen(
        ["dbus-daemon", "--nofork", "--nopidfile", "--print-address=1",
         "--config-file=" + os.environ["VI_TEST_BUS_CONFIG"], "--address=unix:tmpdir=/tmp"],
        stdout=subprocess.PIPE, text=True)
    try:
        address = daemon.stdout.readline().strip()  # printed once it listens
        with system_bus_address(address):
            # GLib finishes with a connection in its own thread, after the
            # call has dropped it: a daemon that ends before then would leave
            # the process's shared connection closed, and the next call would
            # fail with it. Held here, it is known to be gone before the end.
            bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
            yield
            gone = threading.Event()
            watch = bus.weak_ref(gone.set)  # noqa: F841 (the watch lives as long as this)
            del bus
            assert gone.wait(30), "the connection to the bus without the service lives on"
    finally:
        daemon.terminate()
        daemon.wait()
        daemon.stdout.close()


class BindingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.control_bus = control_connection()
        cls.c = CLibrary()

    def control(self, method, parameters=None):
        self.control_bus.call_sync(BUS_NAME, SIMULATOR_PATH, SIMULATOR_INTERFACE, method,
                                   parameters, None, Gio.DBusCallFlags.NONE, -1, None)

    def setUp(self):
        self.control("Reset")

    def take_requests(self):
        reply = self.control_bus.call_sync(BUS_NAME, SIMULATOR_PATH, SIMULATOR_INTERFACE,
                                           "TakeRecord", None, None,
                                           Gio.DBusCallFlags.NONE, -1, None)
        return reply.unpack()[0]

    def test_values_that_name_no_port_raise_before_anything_is_sent(self):
        self.take_requests()
        for name, names, args, extra in CHECKED_FUNCTIONS:
            function = getattr(VirtualInput, name)
            for index, argument in enumerate(names):
                for value, error in BAD_VALUES[argument]:
                    given = args[:index] + (value,) + args[index + 1:]
                    for way, call in passing_ways(function, names, given, extra).items():
                        with self.subTest(function=name, argument=argument, value=value,
                                          way=way):
                            self.assertRaises(error, call)
        self.assertEqual(self.take_requests(), [])

    def test_the_value_checked_is_the_value_sent(self):
        self.control("SetMaxPorts", GLib.Variant("(u)", (2**32 - 1,)))
        cases = (
            # (port, duration, the port and duration sent)
            (IntWithOtherIndex(3, 5), IntWithOtherIndex(100, 7), 3, 100),
            (IntWithOtherIndex(2**31 - 1, -1), IntWithOtherIndex(2**32 - 1, 0), 2**31 - 1,
             2**32 - 1),
        )
        for port, duration, sent_port, sent_duration in cases:
            for way, call in passing_ways(VirtualInput.port_activate_duration,
                                          ("port", "duration"), (port, duration)).items():
                with self.subTest(port=port, way=way):
                    self.take_requests()
                    self.assertIs(call(), True)
                    self.assertEqual([(path, duration) for path, _, duration, *_ in
                                      self.take_requests()],
                                     [(PORT_PATH.format(sent_port), sent_duration)])
            for name in ("port_activate", "port_deactivate"):
                for way, call in passing_ways(getattr(VirtualInput, name), ("port",),
                                              (port,)).items():
                    with self.subTest(function=name, port=port, way=way):
                        self.take_requests()
                        call()
                        self.assertEqual([path for path, *_ in self.take_requests()],
                                         [PORT_PATH.format(sent_port)])
            self.take_requests()
            self.assertIs(self.run_async(lambda c, done: VirtualInput.port_activate_async(
                port=port, cancellable=c, callback=done, user_data=None),
                VirtualInput.port_activate_finish), True)
            self.assertEqual([path for path, *_ in self.take_requests()],
                             [PORT_PATH.format(sent_port)])

    def run_async(self, start, finish, cancel_after_ms=None, busy_us=0):
        """Starts a call with a callback, on a main loop; returns its answer or
        GLib.Error. The cancel's timer, if any, is set before the call; for
        `busy_us` after the call the program is busy, not iterating."""
        loop = GLib.MainLoop()
        outcome = []
        cancellable = Gio.Cancellable()

        def done(source, result, data):
            try:
                outcome.append(finish(result))
            except GLib.Error as error:
                outcome.append(error)
            loop.quit()

        if cancel_after_ms is not None:
            GLib.timeout_add(cancel_after_ms, cancellable.cancel)
        start(cancellable, done)
        GLib.usleep(busy_us)
        deadline = GLib.timeout_add_seconds(30, loop.quit)
        loop.run()
        self.assertEqual(len(outcome), 1, "the callback never ran")
        GLib.source_remove(deadline)
        return outcome[0]

    def test_asynchronous_calls_answer_through_their_callback(self):
        self.control("SetMaxPorts", GLib.Variant("(u)", (8,)))
        self.assertIs(self.run_async(lambda c, done: VirtualInput.port_activate_async(
            3, c, done, None), VirtualInput.port_activate_finish), True)
        self.assertIs(self.run_async(lambda c, done: VirtualInput.port_activate_duration_async(
            4, 60000, c, done, None), VirtualInput.port_activate_duration_finish), True)
        self.assertIs(self.run_async(lambda c, done: VirtualInput.port_deactivate_async(
            5, c, done, None), VirtualInput.port_deactivate_finish), False)
        self.assertEqual(self.run_async(lambda c, done: VirtualInput.number_of_ports_async(
            c, done, None), VirtualInput.number_of_ports_finish), 8)

    def test_asynchronous_call_cancelled_while_the_service_never_answers(self):
        self.control("SetFault", GLib.Variant("(ss)", ("1", "no-reply")))
        error = self.run_async(lambda c, done: VirtualInput.port_activate_async(1, c, done, None),
                               VirtualInput.port_activate_finish, cancel_after_ms=50)
        self.assertIsInstance(error, GLib.Error)
        self.assertTrue(error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.CANCELLED), error)

    def test_asynchronous_call_cancelled_in_the_iteration_its_connection_comes(self):
        """A timer set before the call cancels it in the iteration in which the
        call's connection comes, the program busy meanwhile: the callback still
        runs, once, and a call after it is answered."""
        calls = {
            "port_activate": lambda c, done: VirtualInput.port_activate_async(1, c, done, None),
            "port_activate_duration": lambda c, done: VirtualInput.port_activate_duration_async(
                1, 60000, c, done, None),
            "port_deactivate": lambda c, done: VirtualInput.port_deactivate_async(
                1, c, done, None),
            "number_of_ports": lambda c, done: VirtualInput.number_of_ports_async(c, done, None),
        }
        for name, start in calls.items():
            with self.subTest(function=name):
                error = self.run_async(start, getattr(VirtualInput, name + "_finish"),
                                       cancel_after_ms=0, busy_us=100000)
                self.assertIsInstance(error, GLib.Error)
                self.assertTrue(error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.CANCELLED),
                                error)
                self.assertIs(self.run_async(lambda c, done: VirtualInput.port_deactivate_async(
                    7, c, done, None), VirtualInput.port_deactivate_finish), False)

    def test_answers_arrive_as_python_values(self):
        self.control("SetMaxPorts", GLib.Variant("(u)", (8,)))
        cases = [
            ("port_activate", (3,), True),
            ("port_deactivate", (3,), True),
            ("port_deactivate", (3,), False),
            ("port_activate_duration", (4, 60000), True),
            ("port_activate_duration", (0, 0xFFFFFFFF), True),
            ("number_of_ports", (), 8),
        ]
        for name, args, expected in cases:
            with self.subTest(name=name, args=args):
                answer = getattr(VirtualInput, name)(*args)
                self.assertIs(type(answer), type(expected))
                self.assertEqual(answer, expected)

    def test_port_count_is_an_int_over_the_whole_range(self):
        for count in (0, 1, 0xFFFFFFFF):
            with self.subTest(count=count):
                self.control("SetMaxPorts", GLib.Variant("(u)", (count,)))
                answer = VirtualInput.number_of_ports()
                self.assertIs(type(answer), int)
                self.assertEqual(answer, count)

    def assert_raises_as_in_c(self, name, args, domain, code, remote_name=None):
        with self.assertRaises(GLib.Error) as raised:
            getattr(VirtualInput, name)(*args)
        error = raised.exception
        self.assertEqual((error.domain, error.code), (GLib.quark_to_string(domain), code),
                         error.message)
        self.assertEqual(Gio.DBusError.get_remote_error(error) if remote_name else None,
                         remote_name)
        self.assertEqual(Gio.DBusError.is_remote_error(error), remote_name is not None)
        self.assertEqual(self.c.call(name, *args),
                         (False, (error.domain, error.code, error.message)))

    def test_failures_raise_glib_error_as_in_c(self):
        io, dbus = Gio.io_error_quark(), Gio.dbus_error_quark()
        cases = [
            # (name, faults, function, args, domain, code, remote name)
            ("unknown port", [], "port_activate", (99,), dbus, Gio.DBusError.UNKNOWN_OBJECT,
             "org.freedesktop.DBus.Error.UnknownObject"),
            ("negative port", [], "port_deactivate", (-1,), io, Gio.IOErrorEnum.INVALID_ARGUMENT,
             None),
            ("negative port, timed", [], "port_activate_duration", (-2147483648, 5), io,
             Gio.IOErrorEnum.INVALID_ARGUMENT, None),
            ("wrong-type reply", [("3", "wrong-type")], "port_activate", (3,), dbus,
             Gio.DBusError.INVALID_SIGNATURE, None),
            ("wrong-type count", [("count", "wrong-type")], "number_of_ports", (), dbus,
             Gio.DBusError.INVALID_SIGNATURE, None),
            ("error reply", [("5", "error=com.velm.VirtualInput.Error.Busy")],
             "port_activate_duration", (5, 100), io, Gio.IOErrorEnum.DBUS_ERROR,
             "com.velm.VirtualInput.Error.Busy"),
        ]
        for label, faults, name, args, domain, code, remote in cases:
            with self.subTest(label):
                self.control("Reset")
                for target, fault in faults:
                    self.control("SetFault", GLib.Variant("(ss)", (target, fault)))
                self.assert_raises_as_in_c(name, args, domain, code, remote)

    def test_missing_service_and_missing_bus_raise_as_in_c(self):
        with bus_without_service():
            self.assert_raises_as_in_c("port_activate", (1,), Gio.dbus_error_quark(),
                                       Gio.DBusError.SERVICE_UNKNOWN,
                                       "org.freedesktop.DBus.Error.ServiceUnknown")
        with system_bus_address("unix:path=/nonexistent/virtual-input-test"):
            self.assert_raises_as_in_c("number_of_ports", (), Gio.io_error_quark(),
                                       Gio.IOErrorEnum.NOT_FOUND)

    def test_eight_threads_at_once_all_get_their_answers(self):
        threads_count, rounds = 8, 25
        self.control("SetMaxPorts", GLib.Variant("(u)", (threads_count,)))
        wrong = []
        start = threading.Barrier(threads_count)

        def work(port):
            start.wait()
            for _ in range(rounds):
                answers = (VirtualInput.port_activate(port), VirtualInput.port_deactivate(port),
                           VirtualInput.port_deactivate(port),
                           VirtualInput.port_activate_duration(port, 60000),
                           VirtualInput.port_deactivate(port), VirtualInput.number_of_ports())
                if answers != (True, True, False, True, True, threads_count):
                    wrong.append((port, answers))

        threads = [threading.Thread(target=work, args=(port,)) for port in range(threads_count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(wrong, [])

    def test_example_program_runs(self):
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples",
                               "ports.py")
        run = subprocess.run([sys.executable, example], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("8 ports", run.stdout)
        self.assertIn("UnknownObject", run.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)

/* Calls each of the library's functions from Vala, through the installed
 * binding alone (valac --pkg virtualinput), and checks every answer, every
 * kind of failure that the service can be made to give, and, through the
 * simulator's record, the one request that each call made reach the service;
 * exits 0 when all are right. Run it against a simulator that has just
 * started, with its control interface and port 3 answering with a reply of
 * the wrong type:
 *   virtual-input-simulator --private --control --fault 3:wrong-type -- ./every-call-vala
 * It leaves the service's ports as it found them. */

int wrong = 0;

void check (bool right, string what) {
	stdout.printf ("%s%s\n", what, right ? "" : ", which is wrong");
	if (!right)
		wrong++;
}

/* Checks that the simulator answered exactly one request since the last
 * look: METHOD on PATH, with DURATION (0 for a method without one). */
void check_reached (string method, string path, uint32 duration = 0) {
	string what = "%s reached %s".printf (method, path);
	try {
		var bus = GLib.Bus.get_sync (GLib.BusType.SYSTEM);
		var reply = bus.call_sync ("com.velm.VirtualInput", "/com/velm/VirtualInput/Simulator",
		                           "com.velm.VirtualInput.Simulator", "TakeRecord", null, null,
		                           GLib.DBusCallFlags.NONE, -1);
		var requests = reply.get_child_value (0);
		bool right = requests.n_children () == 1;
		if (right) {
			var request = requests.get_child_value (0);
			right = request.get_child_value (0).get_string () == path &&
			        request.get_child_value (1).get_string () == method &&
			        request.get_child_value (2).get_uint32 () == duration;
		}
		check (right, "%s%s: %s".printf (what, duration != 0 ? " (%u)".printf (duration) : "",
		                                 requests.print (false)));
	} catch (GLib.Error e) {
		check (false, "%s: the record cannot be read: %s".printf (what, e.message));
	}
}

delegate void Call (int32 port) throws GLib.Error;

/* Runs CALL for PORT, which must throw an error of DOMAIN and CODE. */
void check_failure (string what, Call call, int32 port, GLib.Quark domain, int code) {
	try {
		call (port);
		check (false, what + ": no error");
	} catch (GLib.Error e) {
		check (e.matches (domain, code), "%s: %s %d: %s".printf (what, domain.to_string (), e.code, e.message));
	}
}

int main () {
	uint32 count;
	try {
		count = VirtualInput.number_of_ports ();
	} catch (GLib.Error e) {
		stdout.printf ("number_of_ports failed: %s\n", e.message);
		return 1;
	}
	stdout.printf ("number_of_ports: %u\n", count);
	check_reached ("Get", "/com/velm/VirtualInput");
	if (count < 5) {
		stdout.printf ("this needs five ports\n");
		return 1;
	}

	/* The last port: its object path has the most digits. */
	int32 port = (int32) uint32.min (count - 1, int32.MAX);
	string path = @"/com/velm/VirtualInput/Port/$port";
	try {
		check (VirtualInput.port_activate (port), @"port_activate ($port): true");
		check_reached ("Activate", path);
		check (VirtualInput.port_deactivate (port), @"port_deactivate ($port): true");
		check_reached ("Deactivate", path);
		check (!VirtualInput.port_deactivate (port), @"port_deactivate ($port): false");
		check_reached ("Deactivate", path);
		check (VirtualInput.port_activate_duration (port, 60000), @"port_activate_duration ($port, 60000): true");
		check_reached ("ActivateWithDuration", path, 60000);
		/* The C function itself: the flag says that a reply came. */
		bool answer;
		check (VirtualInput.C.port_deactivate (port, out answer) && answer,
		       @"VirtualInput.C.port_deactivate ($port): replied, true");
		check_reached ("Deactivate", path);
	} catch (GLib.Error e) {
		check (false, "a call failed: " + e.message);
	}

	check_failure ("port_activate (count)", (p) => VirtualInput.port_activate (p), (int32) count,
	               GLib.DBusError.quark (), GLib.DBusError.UNKNOWN_OBJECT);
	check_reached ("Activate", @"/com/velm/VirtualInput/Port/$count");
	/* Nothing is sent for it: the next look finds one request. */
	check_failure ("port_deactivate (-1)", (p) => VirtualInput.port_deactivate (p), -1,
	               GLib.IOError.quark (), GLib.IOError.INVALID_ARGUMENT);
	check_failure ("port_activate_duration (3, 5)", (p) => VirtualInput.port_activate_duration (p, 5), 3,
	               GLib.DBusError.quark (), GLib.DBusError.INVALID_SIGNATURE);
	check_reached ("ActivateWithDuration", "/com/velm/VirtualInput/Port/3", 5);

	/* An error that the service sent keeps its D-Bus name. */
	try {
		VirtualInput.port_activate ((int32) count);
		check (false, "port_activate (count): no error");
	} catch (GLib.DBusError.UNKNOWN_OBJECT e) {
		check (GLib.DBusError.is_remote_error (e) &&
		       GLib.DBusError.get_remote_error (e) == "org.freedesktop.DBus.Error.UnknownObject",
		       "port_activate (count): " + GLib.DBusError.get_remote_error (e));
	} catch (GLib.Error e) {
		check (false, "port_activate (count): " + e.message);
	}
	return wrong == 0 ? 0 : 1;
}

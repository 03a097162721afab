/* Calls each of the library's functions from Vala, through the installed
 * binding alone (valac --pkg virtualinput), and checks every answer and every
 * kind of failure that the service can be made to give; exits 0 when all
 * are right. Run it against a simulator that has just started, with port 3
 * answering with a reply of the wrong type:
 *   virtual-input-simulator --private --fault 3:wrong-type -- ./every-call-vala
 * It leaves the service's ports as it found them. */

int wrong = 0;

void check (bool right, string what) {
	stdout.printf ("%s%s\n", what, right ? "" : ", which is wrong");
	if (!right)
		wrong++;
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
	if (count < 5) {
		stdout.printf ("this needs five ports\n");
		return 1;
	}

	/* The last port: its object path has the most digits. */
	int32 port = (int32) uint32.min (count - 1, int32.MAX);
	try {
		check (VirtualInput.port_activate (port), @"port_activate ($port): true");
		check (VirtualInput.port_deactivate (port), @"port_deactivate ($port): true");
		check (!VirtualInput.port_deactivate (port), @"port_deactivate ($port): false");
		check (VirtualInput.port_activate_duration (port, 60000), @"port_activate_duration ($port, 60000): true");
		/* The C function itself: the flag says that a reply came. */
		bool answer;
		check (VirtualInput.C.port_deactivate (port, out answer) && answer,
		       @"VirtualInput.C.port_deactivate ($port): replied, true");
	} catch (GLib.Error e) {
		check (false, "a call failed: " + e.message);
	}

	check_failure ("port_activate (count)", (p) => VirtualInput.port_activate (p), (int32) count,
	               GLib.DBusError.quark (), GLib.DBusError.UNKNOWN_OBJECT);
	check_failure ("port_deactivate (-1)", (p) => VirtualInput.port_deactivate (p), -1,
	               GLib.IOError.quark (), GLib.IOError.INVALID_ARGUMENT);
	check_failure ("port_activate_duration (3, 5)", (p) => VirtualInput.port_activate_duration (p, 5), 3,
	               GLib.DBusError.quark (), GLib.DBusError.INVALID_SIGNATURE);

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

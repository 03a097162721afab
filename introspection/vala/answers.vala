
// The answers, as Python and GJS get them: each function returns the
// service's answer and throws GLib.Error when the call fails. The C
// functions' success flag says only that a reply came; their error is
// thrown before it is read, so here it is always true. Vala compiles these
// into each program that calls them: the library exports nothing new.
namespace VirtualInput {
	[CCode (cheader_filename = "virtualinput.h", cname = "virtual_input_vala_port_activate")]
	public static bool port_activate (int32 port) throws GLib.Error {
		bool answer;
		return C.port_activate (port, out answer) && answer;
	}
	[CCode (cheader_filename = "virtualinput.h", cname = "virtual_input_vala_port_activate_duration")]
	public static bool port_activate_duration (int32 port, uint32 duration) throws GLib.Error {
		bool answer;
		return C.port_activate_duration (port, duration, out answer) && answer;
	}
	[CCode (cheader_filename = "virtualinput.h", cname = "virtual_input_vala_port_deactivate")]
	public static bool port_deactivate (int32 port) throws GLib.Error {
		bool answer;
		return C.port_deactivate (port, out answer) && answer;
	}
	[CCode (cheader_filename = "virtualinput.h", cname = "virtual_input_vala_number_of_ports")]
	public static uint32 number_of_ports () throws GLib.Error {
		uint32 count;
		return C.number_of_ports (out count) ? count : 0;
	}
}

// The asynchronous calls stay as vapigen makes them, in VirtualInput.C
// (valac cannot compile an async method given in a binding): yield
// VirtualInput.C.port_activate_async (3, null, out answer) returns true once
// the service replied and throws GLib.Error otherwise.

// SPDX-License-Identifier: MIT
//
// GJS loads this with the VirtualInput typelib. Each function then returns
// the service's answer (a boolean, or the number of ports) and throws
// GLib.Error with GIO's domain and code when the call fails, as in Python.
//
// The C functions' own return value says only whether a reply came, and the
// header marks it "(skip)" for bindings; GJS 1.74 does not honour that on a
// return value and hands back [true, answer]. The failure is thrown by GJS
// before this code sees the result, so the flag is always true here.

/* exported _init */
var _init = function () {
    for (const name of ['port_activate', 'port_activate_duration', 'port_deactivate',
        'number_of_ports']) {
        const call = this[name];
        this[name] = function (...args) {
            const result = call(...args);
            // A GJS that honours "(skip)" returns the answer alone.
            return Array.isArray(result) ? result[1] : result;
        };
    }
};

// The library from GJS, through its typelib and its override, as a GJS
// application uses it.
//
// Run under the simulator with its control interface, on a private bus:
//   virtual-input-simulator --private --control -- gjs -m gjs-bindings-test.js
// GI_TYPELIB_PATH and LD_LIBRARY_PATH name the typelib and the library under
// test, GJS_PATH the directory of the override (overrides/VirtualInput.js);
// VI_TEST_BUS_CONFIG is the bus configuration for a bus without the service.
//
// The calls on another bus, or on none, run in a child process of their own
// with DBUS_SYSTEM_BUS_ADDRESS set for it: the process's shared system-bus
// connection is then never one to a bus that this test takes down.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import VirtualInput from 'gi://VirtualInput';
import System from 'system';

const BUS_NAME = 'com.velm.VirtualInput';
const SIMULATOR_PATH = '/com/velm/VirtualInput/Simulator';
const SIMULATOR_INTERFACE = 'com.velm.VirtualInput.Simulator';
const THIS_FILE = GLib.filename_from_uri(import.meta.url)[0];
const IO = Gio.io_error_quark();
const DBUS = Gio.dbus_error_quark();

function check(condition, what) {
    if (!condition)
        throw new Error(what);
}

function checkEqual(actual, expected, what) {
    check(actual === expected, `${what}: ${String(actual)} (${typeof actual}), ` +
        `expected ${String(expected)} (${typeof expected})`);
}

// Calls FUNCTION with ARGS and checks that it throws GLib.Error with DOMAIN
// and CODE, as the C function fails, and with the remote D-Bus name when the
// error came over the bus.
function checkThrows(name, args, domain, code, remoteName = null) {
    let error = null;
    try {
        VirtualInput[name](...args);
    } catch (e) {
        error = e;
    }
    const call = `${name}(${args.join(', ')})`;
    check(error !== null, `${call} returned instead of throwing`);
    check(error instanceof GLib.Error, `${call} threw ${error}, not a GLib.Error`);
    check(error.domain === domain && error.code === code,
        `${call} threw ${GLib.quark_to_string(error.domain)} ${error.code}: ${error.message}; ` +
        `expected ${GLib.quark_to_string(domain)} ${code}`);
    checkEqual(Gio.DBusError.is_remote_error(error), remoteName !== null, `${call} is remote`);
    if (remoteName !== null)
        checkEqual(Gio.DBusError.get_remote_error(error), remoteName, `${call}'s D-Bus name`);
}

class Control {
    constructor() {
        // A connection of the test's own: the library's calls must not share it.
        this._bus = Gio.DBusConnection.new_for_address_sync(
            GLib.getenv('DBUS_SYSTEM_BUS_ADDRESS'),
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            null, null);
    }

    call(method, parameters = null) {
        this._bus.call_sync(BUS_NAME, SIMULATOR_PATH, SIMULATOR_INTERFACE, method, parameters,
            null, Gio.DBusCallFlags.NONE, -1, null);
    }

    reset() {
        this.call('Reset');
    }

    setMaxPorts(count) {
        this.call('SetMaxPorts', new GLib.Variant('(u)', [count]));
    }

    setFault(target, fault) {
        this.call('SetFault', new GLib.Variant('(ss)', [target, fault]));
    }

    takeRequests() {
        return this._bus.call_sync(BUS_NAME, SIMULATOR_PATH, SIMULATOR_INTERFACE, 'TakeRecord',
            null, null, Gio.DBusCallFlags.NONE, -1, null).deepUnpack()[0];
    }
}

// Runs the promise that START returns on a main loop of its own, with what
// else the caller attaches meanwhile; returns [answer, error].
function settle(start) {
    const loop = new GLib.MainLoop(null, false);
    let outcome = null;
    start().then(answer => {
        outcome = [answer, null];
    }, error => {
        outcome = [null, error];
    }).finally(() => loop.quit());
    const deadline = GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, 30, () => {
        loop.quit();
        return GLib.SOURCE_REMOVE;
    });
    loop.run();
    if (outcome)
        GLib.source_remove(deadline);
    check(outcome !== null, 'the promise never settled');
    return outcome;
}

// Runs CASE of childCases in a child process on the bus at ADDRESS.
function runChild(caseName, address) {
    const launcher = new Gio.SubprocessLauncher({flags: Gio.SubprocessFlags.NONE});
    launcher.setenv('DBUS_SYSTEM_BUS_ADDRESS', address, true);
    const child = launcher.spawnv(['gjs', '-m', THIS_FILE, caseName]);
    child.wait(null);
    check(child.get_if_exited() && child.get_exit_status() === 0,
        `the child for '${caseName}' failed (status ${child.get_status()})`);
}

// A bus daemon without the service, for as long as BODY runs.
function withBusWithoutService(body) {
    const daemon = Gio.Subprocess.new(
        ['dbus-daemon', '--nofork', '--nopidfile', '--print-address=1',
            `--config-file=${GLib.getenv('VI_TEST_BUS_CONFIG')}`, '--address=unix:tmpdir=/tmp'],
        Gio.SubprocessFlags.STDOUT_PIPE);
    try {
        // Printed once it listens.
        const out = new Gio.DataInputStream({base_stream: daemon.get_stdout_pipe()});
        const [line] = out.read_line_utf8(null);
        check(line, 'the bus daemon printed no address');
        body(line.trim());
    } finally {
        daemon.send_signal(15);
        daemon.wait(null);
    }
}

// What a child process checks, on the bus that its parent gave it.
const childCases = {
    'missing-service': () => {
        checkThrows('port_activate', [1], DBUS, Gio.DBusError.SERVICE_UNKNOWN,
            'org.freedesktop.DBus.Error.ServiceUnknown');
        checkThrows('number_of_ports', [], DBUS, Gio.DBusError.SERVICE_UNKNOWN,
            'org.freedesktop.DBus.Error.ServiceUnknown');
    },
    'missing-bus': () => {
        checkThrows('number_of_ports', [], IO, Gio.IOErrorEnum.NOT_FOUND);
        checkThrows('port_deactivate', [2], IO, Gio.IOErrorEnum.NOT_FOUND);
    },
};

function tests(control) {
    return {
        'values that name no port throw before anything is sent': () => {
            control.takeRequests();
            // Bad for either argument, and each just past its own range.
            const either = [[NaN, RangeError], [3.7, RangeError], [-0.5, RangeError],
                [Infinity, RangeError], [2 ** 32 + 3, RangeError], [-(2 ** 31) - 1, RangeError],
                ['2', TypeError], [true, TypeError], [null, TypeError], [undefined, TypeError]];
            const ports = [...either, [2 ** 31, RangeError]];
            const durations = [...either, [2 ** 32, RangeError], [-1, RangeError]];
            const calls = [
                ...ports.map(([value, type]) => [type, [['port_activate', [value]],
                    ['port_deactivate', [value]], ['port_activate_duration', [value, 5]],
                    ['port_activate_async', [value]], ['port_deactivate_async', [value]],
                    ['port_activate_duration_async', [value, 5]]]]),
                ...durations.map(([value, type]) => [type, [['port_activate_duration', [1, value]],
                    ['port_activate_duration_async', [1, value]]]]),
            ];
            for (const [type, namedArgs] of calls) {
                for (const [name, args] of namedArgs) {
                    let error = null;
                    try {
                        VirtualInput[name](...args);
                    } catch (e) {
                        error = e;
                    }
                    check(error instanceof type,
                        `${name}(${args.map(String).join(', ')}) threw ${error}, not a ${type.name}`);
                }
            }
            checkEqual(control.takeRequests().length, 0, 'requests that reached the service');
        },

        'await: a timer fires while a delayed call waits': () => {
            control.setFault('3', 'delay=2000');
            const events = [];
            const [answer, error] = settle(async () => {
                GLib.timeout_add(GLib.PRIORITY_DEFAULT, 100, () => {
                    events.push('timer');
                    return GLib.SOURCE_REMOVE;
                });
                events.push('call');
                const result = await VirtualInput.port_activate_async(3);
                events.push('answer');
                return result;
            });
            checkEqual(error, null, 'the error');
            checkEqual(answer, true, 'the answer');
            checkEqual(events.join(' '), 'call timer answer', 'the order of events');
        },

        'await: every asynchronous call answers': () => {
            control.setMaxPorts(8);
            checkEqual(settle(() => VirtualInput.port_activate_duration_async(4, 60000))[0], true,
                'port_activate_duration_async(4, 60000)');
            checkEqual(settle(() => VirtualInput.port_deactivate_async(5))[0], false,
                'port_deactivate_async(5)');
            checkEqual(settle(() => VirtualInput.number_of_ports_async())[0], 8,
                'number_of_ports_async()');
            const [, error] = settle(() => VirtualInput.port_activate_async(99));
            check(error instanceof GLib.Error, `port 99 threw ${error}`);
            checkEqual(Gio.DBusError.get_remote_error(error),
                'org.freedesktop.DBus.Error.UnknownObject', 'its D-Bus name');
        },

        'await: cancelled while the service never answers': () => {
            control.setFault('1', 'no-reply');
            const cancellable = new Gio.Cancellable();
            const [, error] = settle(() => {
                GLib.timeout_add(GLib.PRIORITY_DEFAULT, 50, () => {
                    cancellable.cancel();
                    return GLib.SOURCE_REMOVE;
                });
                return VirtualInput.port_activate_async(1, cancellable);
            });
            check(error instanceof GLib.Error &&
                error.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED), `threw ${error}`);
        },

        'await: cancelled in the iteration its connection comes, the program busy': () => {
            // A timer set before the call cancels it in the iteration in which
            // the call's connection comes: the Promise still settles, once,
            // and a call after it is answered.
            for (const [name, args] of [['port_activate_async', [1]],
                ['port_activate_duration_async', [1, 60000]], ['port_deactivate_async', [1]],
                ['number_of_ports_async', []]]) {
                const cancellable = new Gio.Cancellable();
                const [, error] = settle(() => {
                    GLib.timeout_add(GLib.PRIORITY_DEFAULT, 0, () => {
                        cancellable.cancel();
                        return GLib.SOURCE_REMOVE;
                    });
                    const promise = VirtualInput[name](...args, cancellable);
                    GLib.usleep(100000);  // busy
                    return promise;
                });
                check(error instanceof GLib.Error &&
                    error.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED),
                `${name} threw ${error}`);
                checkEqual(settle(() => VirtualInput.port_deactivate_async(7))[0], false,
                    `port_deactivate_async(7) after ${name} was cancelled`);
            }
        },

        'answers arrive as JavaScript values': () => {
            control.setMaxPorts(8);
            const cases = [
                ['port_activate', [3], true],
                ['port_deactivate', [3], true],
                ['port_deactivate', [3], false],
                ['port_activate_duration', [4, 60000], true],
                ['port_activate_duration', [0, 0xFFFFFFFF], true],
                ['number_of_ports', [], 8],
            ];
            for (const [name, args, expected] of cases)
                checkEqual(VirtualInput[name](...args), expected, `${name}(${args.join(', ')})`);
        },

        'a port the service answers false for is false': () => {
            checkEqual(VirtualInput.port_deactivate(5), false, 'port_deactivate(5)');
            check(!VirtualInput.port_deactivate(5), 'port_deactivate(5) is truthy');
        },

        'the port count is a number over the whole range': () => {
            for (const count of [0, 1, 0xFFFFFFFF]) {
                control.setMaxPorts(count);
                checkEqual(VirtualInput.number_of_ports(), count, 'number_of_ports()');
            }
        },

        'failures throw GLib.Error as in C': () => {
            const cases = [
                // [label, faults, function, args, domain, code, remote name]
                ['unknown port', [], 'port_activate', [99], DBUS, Gio.DBusError.UNKNOWN_OBJECT,
                    'org.freedesktop.DBus.Error.UnknownObject'],
                ['negative port', [], 'port_deactivate', [-1], IO,
                    Gio.IOErrorEnum.INVALID_ARGUMENT, null],
                ['negative port, timed', [], 'port_activate_duration', [-2147483648, 5], IO,
                    Gio.IOErrorEnum.INVALID_ARGUMENT, null],
                ['negative port, activate', [], 'port_activate', [-12], IO,
                    Gio.IOErrorEnum.INVALID_ARGUMENT, null],
                ['wrong-type reply', [['3', 'wrong-type']], 'port_activate', [3], DBUS,
                    Gio.DBusError.INVALID_SIGNATURE, null],
                ['wrong-type count', [['count', 'wrong-type']], 'number_of_ports', [], DBUS,
                    Gio.DBusError.INVALID_SIGNATURE, null],
                ['error reply', [['5', 'error=com.velm.VirtualInput.Error.Busy']],
                    'port_activate_duration', [5, 100], IO, Gio.IOErrorEnum.DBUS_ERROR,
                    'com.velm.VirtualInput.Error.Busy'],
                ['error reply, count', [['count', 'error=com.velm.VirtualInput.Error.Busy']],
                    'number_of_ports', [], IO, Gio.IOErrorEnum.DBUS_ERROR,
                    'com.velm.VirtualInput.Error.Busy'],
            ];
            for (const [label, faults, name, args, domain, code, remote] of cases) {
                control.reset();
                for (const [target, fault] of faults)
                    control.setFault(target, fault);
                try {
                    checkThrows(name, args, domain, code, remote);
                } catch (e) {
                    throw new Error(`${label}: ${e.message}`);
                }
            }
        },

        'a missing service and a missing bus throw as in C': () => {
            withBusWithoutService(address => runChild('missing-service', address));
            runChild('missing-bus', 'unix:path=/nonexistent/virtual-input-test');
        },
    };
}

function main(args) {
    if (args.length > 0) {
        try {
            childCases[args[0]]();
            return 0;
        } catch (e) {
            printerr(`FAIL ${args[0]}: ${e.message}`);
            return 1;
        }
    }
    const control = new Control();
    let passed = 0, failed = 0;
    for (const [name, test] of Object.entries(tests(control))) {
        control.reset();
        try {
            test();
            print(`ok   ${name}`);
            passed++;
        } catch (e) {
            print(`FAIL ${name}: ${e.message}`);
            failed++;
        }
    }
    print(`${passed} passed, ${failed} failed`);
    return failed ? 1 : 0;
}

System.exit(main(System.programArgs));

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
//
// GJS would turn any value into the C argument: NaN, -0.5 and Infinity into
// port 0, '2' into 2, 3.7 and 2**32 + 3 into 3, and operate that real port.
// Here a port or a duration that is not a number is a TypeError, and one
// that is not an integer of the C type's range a RangeError, before
// anything is sent. A boolean is no number: true does not name port 1.
//
// Each _async function returns a Promise of the answer when it is given no
// callback (await VirtualInput.port_activate_async(3)), and calls a
// callback as GIO does when it is given one.

const kInt32 = ['port', -2147483648, 2147483647];
const kUint32 = ['duration', 0, 4294967295];

function check([what, least, most], value) {
    if (typeof value !== 'number')
        throw new TypeError(`The ${what} must be a number, not ${typeof value} ${String(value)}`);
    if (!Number.isInteger(value) || value < least || value > most)
        throw new RangeError(`The ${what} must be an integer from ${least} to ${most}, not ${value}`);
}

// The numbers each function takes first, before its cancellable and callback.
const kFunctions = {
    port_activate: [kInt32],
    port_activate_duration: [kInt32, kUint32],
    port_deactivate: [kInt32],
    number_of_ports: [],
};

function answerOf(result) {
    // A GJS that honours "(skip)" returns the answer alone.
    return Array.isArray(result) ? result[1] : result;
}

/* exported _init */
var _init = function () {
    for (const [name, numbers] of Object.entries(kFunctions)) {
        const call = this[name];
        this[name] = function (...args) {
            numbers.forEach((type, i) => check(type, args[i]));
            return answerOf(call(...args));
        };

        const start = this[`${name}_async`];
        const finish = this[`${name}_finish`];
        if (!start || !finish)
            continue;
        this[`${name}_finish`] = result => answerOf(finish(result));
        this[`${name}_async`] = function (...args) {
            numbers.forEach((type, i) => check(type, args[i]));
            const [cancellable = null, callback] = args.slice(numbers.length);
            const values = args.slice(0, numbers.length);
            if (callback)
                return start(...values, cancellable, callback);
            return new Promise((resolve, reject) => {
                start(...values, cancellable, (source, result) => {
                    try {
                        resolve(answerOf(finish(result)));
                    } catch (error) {
                        reject(error);
                    }
                });
            });
        };
    }
};

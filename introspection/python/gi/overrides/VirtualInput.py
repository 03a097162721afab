# SPDX-License-Identifier: MIT
"""PyGObject loads this with the VirtualInput typelib.

PyGObject turns any number into the C argument: 3.7 into port 3, -0.5 into
port 0, True into port 1, and operates that real port. Here a port or a
duration that is not an int (numbers.Integral: NumPy's integers are) is a
TypeError (a bool is none: True names no port), and an int outside the C
type's range an OverflowError, before anything is sent; a float that happens
to be whole (3.0) is a TypeError too, as PyGObject itself gives for a str.
This holds for every argument, given by position or by keyword (port=3,
duration=100), in the synchronous calls and the asynchronous ones
(VirtualInput.port_activate_async(3, None, callback)), whose callback calls
the matching _finish function.
"""
import numbers
import operator

from ..module import get_introspection_module

VirtualInput = get_introspection_module("VirtualInput")

__all__ = []

_INT32 = ("port", -2**31, 2**31 - 1)
_UINT32 = ("duration", 0, 2**32 - 1)


def _checked_value(kind, value):
    """The int that is sent for `value`, once it is known to fit."""
    what, least, most = kind
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"the {what} must be an int, not {type(value).__name__} {value!r}")
    # An int of exact type (Python 3.10 on): an int subclass's own value,
    # whatever its __index__ says, so that what is checked is what is sent.
    number = operator.index(value)
    if not least <= number <= most:
        raise OverflowError(f"the {what} must be from {least} to {most}, not {number}")
    return number


def _checked(name, kinds):
    call = getattr(VirtualInput, name)

    def checked(*args, **kwargs):
        args = list(args)
        for index, kind in enumerate(kinds):
            if index < len(args):
                args[index] = _checked_value(kind, args[index])
            elif kind[0] in kwargs:
                kwargs[kind[0]] = _checked_value(kind, kwargs[kind[0]])
        return call(*args, **kwargs)

    checked.__name__ = name
    checked.__doc__ = call.__doc__
    return checked


for _name, _kinds in (("port_activate", (_INT32,)),
                      ("port_activate_duration", (_INT32, _UINT32)),
                      ("port_deactivate", (_INT32,))):
    for _function in (_name, _name + "_async"):
        if hasattr(VirtualInput, _function):
            globals()[_function] = _checked(_function, _kinds)
            __all__.append(_function)

# SPDX-License-Identifier: MIT
"""PyGObject loads this with the VirtualInput typelib.

PyGObject turns any number into the C argument: 3.7 into port 3, -0.5 into
port 0, True into port 1, and operates that real port. Here a port or a
duration that is not an int is a TypeError (a bool is none: True names no
port), and an int outside the C type's range an OverflowError, before
anything is sent; a float that happens to be whole (3.0) is a TypeError too,
as PyGObject itself gives for a str. This holds for the synchronous calls
and the asynchronous ones (VirtualInput.port_activate_async(3, None,
callback)), whose callback calls the matching _finish function.
"""
import numbers

from ..module import get_introspection_module

VirtualInput = get_introspection_module("VirtualInput")

__all__ = []

_INT32 = ("port", -2**31, 2**31 - 1)
_UINT32 = ("duration", 0, 2**32 - 1)


def _check(kind, value):
    what, least, most = kind
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"the {what} must be an int, not {type(value).__name__} {value!r}")
    if not least <= value <= most:
        raise OverflowError(f"the {what} must be from {least} to {most}, not {value}")


def _checked(name, kinds):
    call = getattr(VirtualInput, name)

    def checked(*args, **kwargs):
        for kind, value in zip(kinds, args):
            _check(kind, value)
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

#!/usr/bin/env python3
"""Shows that the interface-compatibility check fails where it must: each
case takes away or changes one member of 1.0.0's interfaces, in a copy of
the build's files, and the check must fail naming it; a new major version
must pass all the same.

check-interfaces-seeds.py CHECK BASELINE VERSION SERVICE_XML CONTROL_XML GIR LIBRARY
    ASYNC_LIBRARY TOOL CC CXX INCLUDE_DIR VAPI SIMULATOR
(GIR and VAPI may be "-" when the build made none; CXX is the compiler and
its arguments as one CMake list; INCLUDE_DIR holds the C++ headers.)
"""
import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile

(check, baseline, version, service_xml, control_xml, gir, library, async_library, tool, cc,
 cxx, include_dir, vapi, simulator) = sys.argv[1:]
work = tempfile.mkdtemp(prefix="interface-seeds-")
# Gone however the program ends, a seed that changed nothing included.
atexit.register(shutil.rmtree, work, ignore_errors=True)


def copy(path, edit):
    """A copy of `path`, under its own name in a fresh directory, edited."""
    directory = tempfile.mkdtemp(dir=work)
    target = os.path.join(directory, os.path.basename(path))
    with open(path, encoding="utf-8") as source:
        text = source.read()
    edited = edit(text)
    if edited == text:
        sys.exit(f"FAIL: the seed changed nothing in {path}")
    with open(target, "w", encoding="utf-8") as out:
        out.write(edited)
    return target


def library_without(name):
    """A libvirtualinput.so with the four functions but `name`."""
    functions = ["virtual_input_number_of_ports", "virtual_input_port_activate",
                 "virtual_input_port_activate_duration", "virtual_input_port_deactivate"]
    directory = tempfile.mkdtemp(dir=work)
    source = os.path.join(directory, "stub.c")
    with open(source, "w") as out:
        out.writelines(f"int {f} (void) {{ return 0; }}\n" for f in functions if f != name)
    target = os.path.join(directory, "libvirtualinput.so")
    subprocess.run([cc, "-shared", "-fPIC", "-Wl,-soname,libvirtualinput.so", "-o", target,
                    source], check=True)
    return target


def tool_through(filter_command):
    """The tool, its output passed through `filter_command`."""
    target = os.path.join(tempfile.mkdtemp(dir=work), "virtual-input")
    with open(target, "w") as out:
        out.write(f"#!/bin/sh\n'{tool}' \"$@\" | {filter_command}\n")
    os.chmod(target, 0o755)
    return target


def tool_without(pattern):
    """The tool, its help's lines that match `pattern` left out."""
    return tool_through(f"grep -v -e '{pattern}'")


def tool_json_edited(expression):
    """The tool, each JSON object that it prints edited by sed's `expression`."""
    return tool_through(f"sed -e '{expression}'")


def header_copy(name, edit):
    """A directory that holds an edited copy of the C++ header `name`, found
    before the build's own."""
    return {"cxx_include": os.path.dirname(copy(os.path.join(include_dir, name), edit))}


def vapi_copy(edit):
    """An edited copy of the Vala binding, beside a copy of its packages."""
    target = copy(vapi, edit)
    deps = os.path.join(os.path.dirname(vapi), "virtualinput.deps")
    shutil.copy(deps, os.path.dirname(target))
    return {"vapi": target}


def remove_element(tag, name):
    return lambda text: re.sub(rf'<{tag} name="{name}"[\s>].*?</{tag}>', "", text, flags=re.S)


# name, the files changed ({argument: path}), what the check must name (for
# the C++ interfaces, the line of the baseline's program that the compiler
# shows failing)
CASES = [
    ("a control method removed", {"control_xml": copy(control_xml, remove_element(
        "method", "TakeRequests"))}, "TakeRequests is gone"),
    ("a method's argument retyped", {"service_xml": copy(service_xml, lambda t: t.replace(
        'name="duration" type="u"', 'name="duration" type="t"'))},
     "ActivateWithDuration changed"),
    ("a property removed", {"service_xml": copy(service_xml, lambda t: re.sub(
        r'<property name="MaxPorts"[^>]*/>', "", t))}, "MaxPorts is gone"),
    ("an exported symbol removed", {"library": library_without("virtual_input_port_deactivate")},
     "virtual_input_port_deactivate is gone"),
    ("an option removed", {"tool": tool_without("--keep-going")}, "--keep-going is gone"),
    ("a short option removed", {"tool": tool_without("-d, --duration")}, "activate -d is gone"),
    ("an exit status removed", {"tool": tool_without("^  4  ")}, "exit status 4 is gone"),
    ("a C++ enum value removed", header_copy("virtualinput.hpp", lambda t: re.sub(
        r"\n    bad_port, .*?(?=\n    no_bus,)", "", t, flags=re.S)),
     "vi::Error::Kind::bad_port"),
    ("a C++ function's parameter retyped", header_copy("virtualinput.hpp", lambda t: t.replace(
        "bool port_activate(std::int32_t port)", "bool port_activate(std::int64_t port)")),
     "= &vi::port_activate;"),
    ("a C++ member function without noexcept", header_copy("virtualinput.hpp", lambda t: t.replace(
        "bool is_remote() const noexcept", "bool is_remote() const")),
     "&vi::Error::is_remote"),
    ("a C++ class template's member removed", header_copy("virtualinput-async.hpp", lambda t:
     re.sub(r"\n  bool ok\(\) const noexcept [^\n]*", "", t)), "&R::ok"),
    ("a C++ asynchronous call's default argument removed", header_copy(
        "virtualinput-async.hpp", lambda t: t.replace(
            "std::function<void(Result<bool>)> callback,\n"
            "                                  GCancellable *cancellable = nullptr)",
            "std::function<void(Result<bool>)> callback,\n"
            "                                  GCancellable *cancellable)")),
     "vi::port_deactivate_async(1,"),
    ("a JSON member removed", {"tool": tool_json_edited(r's/,"count":[0-9]*//')},
     "(ports): count is gone"),
    ("a JSON member retyped", {"tool": tool_json_edited(
        r's/"answer":\(true\|false\)/"answer":"\1"/')}, "(activate): answer changed"),
    ("an error's JSON member removed", {"tool": tool_json_edited(r's/"name":"[^"]*",//')},
     "(activate): error.name is gone"),
]
if gir != "-":
    CASES += [
        ("a GIR function removed", {"gir": copy(gir, remove_element("function", "port_deactivate"))},
         "port_deactivate is gone"),
        ("a GIR parameter renamed", {"gir": copy(gir, lambda t: t.replace(
            '<parameter name="duration"', '<parameter name="ms"', 1))},
         "port_activate_duration changed"),
    ]
if vapi != "-":
    CASES += [
        ("a Vala function removed", vapi_copy(lambda t: re.sub(
            r"\n[^\n]*public static bool port_deactivate \(int32 port, out bool[^\n]*", "", t)),
         "declaration VirtualInput.C.port_deactivate is gone"),
        ("a Vala parameter retyped", vapi_copy(lambda t: t.replace(
            "port_activate_duration (int32 port, uint32 duration) throws",
            "port_activate_duration (int32 port, uint64 duration) throws")),
         "declaration VirtualInput.port_activate_duration changed"),
        ("a Vala function's C name changed", vapi_copy(lambda t: t.replace(
            'cname = "virtual_input_vala_number_of_ports"', 'cname = "vi_number_of_ports"')),
         "declaration VirtualInput.number_of_ports changed"),
    ]


def run_check(files, check_version):
    paths = dict(service_xml=service_xml, control_xml=control_xml, gir=gir, library=library,
                 tool=tool, vapi=vapi)
    paths.update(files)
    compiler = cxx.split(";")
    if "cxx_include" in paths:
        compiler[1:1] = ["-I" + paths["cxx_include"]]
    argv = [sys.executable, check, "--baseline", baseline, "--version", check_version,
            "--dbus-xml", paths["service_xml"], paths["control_xml"], "--cxx", ";".join(compiler),
            "--library", paths["library"], async_library, "--tool", paths["tool"],
            "--simulator", simulator]
    for option in ("gir", "vapi"):
        if paths[option] != "-":
            argv += [f"--{option}", paths[option]]
    return subprocess.run(argv, capture_output=True, text=True)


failures = 0
for name, files, expected in CASES:
    ran = run_check(files, version)
    if ran.returncode != 1 or expected not in ran.stdout:
        print(f"FAIL: {name}: the check exited {ran.returncode} without naming "
              f"'{expected}':\n{ran.stdout}{ran.stderr}")
        failures += 1
    else:
        print(f"ok   {name}: {expected}")
    major = str(int(version.split(".")[0]) + 1) + ".0.0"
    ran = run_check(files, major)
    if ran.returncode != 0:
        print(f"FAIL: {name}: a new major version ({major}) fails the check:\n{ran.stdout}")
        failures += 1
sys.exit(1 if failures else 0)

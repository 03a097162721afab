#!/usr/bin/env python3
"""Holds the build's installed interfaces against a release's, kept as data
(tests/compat/VERSION/): the D-Bus XML of both interfaces, the GIR, each
library's exported symbols, and the tool's commands, options and exit
statuses. Whatever the release offered must still be there, with the same
signature; additions are free. A build of a new major version is not held
(it says what it dropped). Exits 1, naming each member, when one is missing
or changed.

check-interfaces.py --baseline DIR --version X.Y.Z --dbus-xml FILE... \
    [--gir FILE] --library FILE... --tool PROGRAM [--emulator 'PROGRAM;ARGUMENT...']
"""
import argparse
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

CORE = "{http://www.gtk.org/introspection/core/1.0}"
GLIB = "{http://www.gtk.org/introspection/glib/1.0}"
C = "{http://www.gtk.org/introspection/c/1.0}"


def dbus_members(path):
    """{member: signature} of every interface in a D-Bus introspection file."""
    members = {}
    for interface in ET.parse(path).getroot().iter("interface"):
        name = interface.get("name")
        members[f"interface {name}"] = ""
        for method in interface.iter("method"):
            args = [(a.get("direction", "in"), a.get("type")) for a in method.iter("arg")]
            ins = "".join(t for d, t in args if d == "in")
            outs = "".join(t for d, t in args if d == "out")
            members[f"method {name}.{method.get('name')}"] = f"({ins}) -> ({outs})"
        for signal in interface.iter("signal"):
            types = "".join(a.get("type") for a in signal.iter("arg"))
            members[f"signal {name}.{signal.get('name')}"] = f"({types})"
        for prop in interface.iter("property"):
            members[f"property {name}.{prop.get('name')}"] = \
                f"{prop.get('type')} {prop.get('access')}"
    return members


# What a GIR names: each of these is a member, held on its own.
GIR_ENTITIES = {CORE + t for t in (
    "function", "callback", "record", "class", "interface", "enumeration", "bitfield",
    "constant", "alias", "union", "method", "constructor", "virtual-method", "property",
    "field", "member")} | {GLIB + "signal", GLIB + "boxed"}
# What says nothing of how a member is called: its docs, where it is written,
# and the release that added or deprecated it.
GIR_IGNORED_CHILDREN = {CORE + t for t in ("doc", "doc-deprecated", "doc-version",
                                           "doc-stability", "source-position")}
GIR_IGNORED_ATTRIBUTES = {"version", "deprecated", "deprecated-version", "stability"}


def gir_signature(element):
    """The element as it is called: its attributes and those of what it holds
    (parameters, types), without its docs or any member that it holds."""
    attributes = sorted((k, v) for k, v in element.attrib.items()
                        if k not in GIR_IGNORED_ATTRIBUTES)
    tag = element.tag.replace(CORE, "").replace(GLIB, "glib:")
    children = [gir_signature(child) for child in element
                if child.tag not in GIR_IGNORED_CHILDREN and child.tag not in GIR_ENTITIES]
    text = tag + "".join(f" {k.replace(C, 'c:')}={v!r}" for k, v in attributes)
    return text + ("{" + ", ".join(children) + "}" if children else "")


def gir_members(path):
    members = {}

    def walk(element, prefix):
        for child in element:
            if child.tag in GIR_ENTITIES:
                tag = child.tag.replace(CORE, "").replace(GLIB, "glib:")
                name = f"{prefix}{child.get('name')}"
                members[f"{tag} {name}"] = gir_signature(child)
                walk(child, name + ".")

    for namespace in ET.parse(path).getroot().iter(CORE + "namespace"):
        name = namespace.get("name")
        members[f"namespace {name}-{namespace.get('version')}"] = ""
        for library in filter(None, (namespace.get("shared-library") or "").split(",")):
            members[f"shared library {library}"] = ""
        walk(namespace, name + ".")
    return members


def readelf(*arguments):
    return subprocess.run(["readelf", *arguments], check=True, capture_output=True, text=True,
                          env=dict(os.environ, LC_ALL="C")).stdout


def exported_symbols(library):
    """{"soname NAME": ""} and {"symbol NAME or NAME@VERSION": ""} of each of a
    library's defined dynamic symbols."""
    out = readelf("--dyn-syms", "-W", library)
    symbols = {f"soname {name}": "" for name in
               re.findall(r"\(SONAME\).*\[(.*)\]", readelf("-d", "-W", library))}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 8 and re.fullmatch(r"\d+:", fields[0]) and fields[6] not in \
                ("UND", "ABS") and fields[4] != "LOCAL":
            symbols["symbol " + fields[7].replace("@@", "@")] = ""
    return symbols


def symbols_file(path):
    """The same from a file: "soname NAME", then a symbol a line."""
    with open(path) as lines:
        return {(line.strip() if line.startswith("soname ") else "symbol " + line.strip()): ""
                for line in lines if line.strip()}


OPTION = re.compile(r"^  (?:-(\w), )?--([\w-]+)(=\S+)?\s")
COMMAND = re.compile(r"^  ([a-z][\w-]*)\b")


def help_members(texts):
    """The commands and options that the tool's help texts show: {"": help}
    for the whole tool, {COMMAND: help} for each command's."""
    members = {}
    for command, text in texts.items():
        where = f"{command} " if command else ""
        section = None
        for line in text.splitlines():
            if re.match(r"^\S.*:$", line):
                section = line[:-1]
                continue
            if section == "Options":
                match = OPTION.match(line)
                if match:
                    short, name, value = match.groups()
                    members[f"option {where}--{name}"] = "=VALUE" if value else ""
                    if short:
                        members[f"option {where}-{short}"] = f"--{name}"
            elif section == "Commands" and not command:
                match = COMMAND.match(line)
                if match:
                    members[f"command {match.group(1)}"] = ""
    return members


def baseline_help(path):
    """The help texts kept in the baseline: '$ virtual-input [COMMAND] --help'
    and what it printed, one after the other."""
    texts, command = {}, None
    with open(path) as lines:
        for line in lines:
            match = re.match(r"^\$ virtual-input (?:(\S+) )?--help$", line.rstrip("\n"))
            if match:
                command = match.group(1) or ""
                texts[command] = ""
            elif command is not None:
                texts[command] += line
    return texts


def run_tool(tool, emulator, *arguments):
    result = subprocess.run(emulator + [tool, *arguments], capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C", LANG="C"))
    if result.returncode != 0:
        sys.exit(f"FAIL: {' '.join([tool, *arguments])} exited {result.returncode}: "
                 f"{result.stderr.strip()}")
    return result.stdout


def tool_help(tool, emulator, commands):
    texts = {"": run_tool(tool, emulator, "--help")}
    for command in commands:
        texts[command] = run_tool(tool, emulator, command, "--help")
    return texts


def baseline_statuses(path):
    with open(path) as lines:
        return {f"exit status {line.split()[0]}": "" for line in lines
                if line.strip() and not line.startswith("#")}


def tool_statuses(help_text):
    """The exit statuses listed under the help's "Exit status" heading."""
    statuses, listing = {}, False
    for line in help_text.splitlines():
        if line.startswith("Exit status"):
            listing = True
        elif listing:
            match = re.match(r"^\s+(\d+)\s{2}", line)
            if not match:
                break
            statuses[f"exit status {match.group(1)}"] = ""
    return statuses


def compare(what, old, new):
    """The members of `old` that `new` lacks or changed, as lines to print."""
    lines = []
    for member, signature in sorted(old.items()):
        if member not in new:
            lines.append(f"{what}: {member} is gone")
        elif new[member] != signature:
            lines.append(f"{what}: {member} changed:\n    was {signature}\n    now {new[member]}")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--dbus-xml", nargs="+", required=True)
    parser.add_argument("--gir")
    parser.add_argument("--library", nargs="+", required=True)
    parser.add_argument("--tool", required=True)
    # The program that runs the tool in a cross build, and its arguments, as
    # one CMake list (separated by ';'); empty for none.
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    base = args.baseline
    base_version = os.path.basename(os.path.normpath(base))

    problems = []
    for xml in args.dbus_xml:
        kept = os.path.join(base, os.path.basename(xml))
        if not os.path.exists(kept):
            sys.exit(f"FAIL: {os.path.basename(xml)} has no counterpart in {base}")
        problems += compare(os.path.basename(xml), dbus_members(kept), dbus_members(xml))
    kept_xml = {f for f in os.listdir(base) if f.endswith(".xml")}
    for missing in sorted(kept_xml - {os.path.basename(x) for x in args.dbus_xml}):
        problems.append(f"{missing}: the D-Bus interface file is not checked (not installed?)")

    kept_gir = [f for f in os.listdir(base) if f.endswith(".gir")]
    if args.gir:
        problems += compare(os.path.basename(args.gir),
                            gir_members(os.path.join(base, os.path.basename(args.gir))),
                            gir_members(args.gir))
    elif kept_gir:
        print(f"note: no GIR was built, so {', '.join(kept_gir)} is not checked")

    for library in args.library:
        name = re.sub(r"\.so.*$", "", os.path.basename(library))
        problems += compare(os.path.basename(library),
                            symbols_file(os.path.join(base, name + ".symbols")),
                            exported_symbols(library))

    old_help = baseline_help(os.path.join(base, "virtual-input.help"))
    old_commands = [c for c in old_help if c]
    emulator = [word for word in args.emulator.split(";") if word]
    new_help = tool_help(args.tool, emulator, old_commands)
    problems += compare("virtual-input", help_members(old_help), help_members(new_help))
    new_statuses = tool_statuses(new_help[""])
    if not new_statuses:
        problems.append("virtual-input: its help lists no exit status under 'Exit status'")
    problems += compare("virtual-input",
                        baseline_statuses(os.path.join(base, "virtual-input.statuses")),
                        new_statuses)

    major, base_major = args.version.split(".")[0], base_version.split(".")[0]
    if problems and major != base_major:
        print(f"{args.version} is a new major version: {base_version}'s interfaces are not held.")
        print("\n".join(problems))
        return 0
    if problems:
        print(f"FAIL: {args.version} breaks what {base_version} offered "
              f"(only a new major version may):")
        print("\n".join(problems))
        return 1
    print(f"{args.version} keeps every member of {base_version}'s installed interfaces")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Holds the build's installed interfaces against a release's, kept as data
(tests/compat/VERSION/): the D-Bus XML of both interfaces, the GIR, the Vala
binding, the C++ interfaces, each library's exported symbols, and the tool's
commands, options, exit statuses and --json output. Whatever the release
offered must still be there, with the same signature; additions are free. A
build of a new major version is not held (it says what it dropped). Exits 1,
naming each member, when one is missing or changed.

check-interfaces.py --baseline DIR --version X.Y.Z --dbus-xml FILE... \
    [--gir FILE] [--vapi FILE] [--cxx 'COMPILER;ARGUMENT...'] --library FILE... \
    --tool PROGRAM [--simulator PROGRAM] [--emulator 'PROGRAM;ARGUMENT...']
"""
import argparse
import json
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


# What a Vala binding's declarations hold: scopes that hold members.
VAPI_SCOPE = re.compile(r"^(?:(?:public|internal|abstract|sealed|static|extern)\s+)*"
                        r"(namespace|class|struct|interface|enum|errordomain)\s+([\w.]+)")


def vapi_attributes(lines):
    """What a declaration's attributes say of how it is called: CCode's
    arguments, but the headers that declare it, which a caller never names.
    Version and Deprecated say only when it came and whether it should go."""
    kept = []
    for line in lines:
        match = re.fullmatch(r"\[CCode \((.*)\)\]", line)
        if match:
            kept += [a.strip() for a in re.split(r",\s*(?=\w+\s*=)", match.group(1))
                     if not a.strip().startswith("cheader_filename")]
        elif not re.match(r"\[(Version|Deprecated)\b", line):
            kept.append(line)
    return " [" + ", ".join(kept) + "]" if kept else ""


def vapi_unnamed(declaration):
    """The declaration without its parameters' names, which Vala's callers
    never write: "f (int32 port, out bool result)" is "f (int32, out bool)"."""
    head, parenthesis, rest = declaration.partition("(")
    if not parenthesis:
        return " ".join(declaration.split())
    parameters, tail = rest.rsplit(")", 1)
    kept, depth, start = [], 0, 0
    for i, character in enumerate(parameters + ","):
        if character in "<([":
            depth += 1
        elif character in ">)]":
            depth -= 1
        elif character == "," and depth == 0:
            typed, equals, default = parameters[start:i].partition("=")
            typed = re.sub(r"\s*\b\w+\s*$", "", typed)
            if typed.strip():
                kept.append(typed.strip() + (f" = {default.strip()}" if equals else ""))
            start = i + 1
    return " ".join(f"{head}({', '.join(kept)}){tail}".split())


def vapi_members(path):
    """{member: declaration} of a Vala binding, one declaration a line as
    vapigen writes it: each scope, method, field, property and value, named
    by its scope, with its C names. A method's body is skipped."""
    with open(path, encoding="utf-8") as source:
        text = re.sub(r"/\*.*?\*/|//[^\n]*", "", source.read(), flags=re.S)
    members, scopes, attributes, body = {}, [], [], 0
    for line in (line.strip() for line in text.splitlines()):
        if body:
            body += line.count("{") - line.count("}")
            continue
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            attributes.append(line)
            continue
        if line == "}":
            scopes.pop()
            continue
        where = ".".join(name for _, name in scopes)
        scope = VAPI_SCOPE.match(line)
        if scope and line.endswith("{"):
            name = f"{where}.{scope.group(2)}" if where else scope.group(2)
            # A namespace may be opened again further on: it is one member.
            members[f"{scope.group(1)} {name}"] = vapi_attributes(attributes) \
                if scope.group(1) != "namespace" else ""
            scopes.append((scope.group(1), scope.group(2)))
        elif scopes and scopes[-1][0] in ("enum", "errordomain") and \
                re.fullmatch(r"\w+(\s*=\s*[^,;]+)?[,;]?", line):
            value = re.match(r"\w+", line).group(0)
            members[f"value {where}.{value}"] = re.sub(r"[,;]$", "", line) + \
                vapi_attributes(attributes)
        else:
            declaration = line.rstrip("{;").strip()
            if line.endswith("{") and "(" in line:
                body = 1
            name = re.search(r"(\w+)\s*(?:\(|\{|=|$)", declaration).group(1)
            members[f"declaration {where}.{name}"] = vapi_unnamed(declaration) + \
                vapi_attributes(attributes)
        attributes = []
    return members


def vapi_deps(path):
    """The packages that a program using the binding is given with it."""
    if not os.path.exists(path):
        return {}
    with open(path) as lines:
        return {f"package {line.strip()}": "" for line in lines if line.strip()}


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


def cxx_problems(program, compiler):
    """The release's program that takes every member of its C++ interfaces,
    compiled (never linked nor run, so a cross compiler does) against the
    build's headers: the compiler's errors when it fails."""
    result = subprocess.run(compiler + ["-std=c++17", "-fsyntax-only", "-x", "c++", program],
                            capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
    if result.returncode == 0:
        return []
    return [f"{os.path.basename(program)}: what the C++ interfaces offered no longer "
            f"compiles:\n{result.stderr.strip()}"]


def json_runs(path):
    """The tool's runs kept in the baseline, each '$ [NAME=VALUE...] COMMAND
    [ARGUMENT...]', its standard input a line '< LINE' each, then the JSON
    objects that it printed: [(words, input, objects)]."""
    runs = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("$ "):
                runs.append((line[2:].split(), "", []))
            elif line.startswith("< "):
                words, given, objects = runs[-1]
                runs[-1] = (words, given + line[2:] + "\n", objects)
            elif line.startswith("{"):
                runs[-1][2].append(line)
    return runs


def run_json(words, given, programs, emulator):
    """The JSON objects that a kept run prints with the build's programs
    ({name: path}). Its exit status is the statuses' own member, not held
    here; the simulator's log, if any, is not JSON."""
    environment = dict(os.environ, LC_ALL="C", LANG="C")
    while words and re.fullmatch(r"[A-Z_]+=\S*", words[0]):
        name, _, value = words[0].partition("=")
        environment[name] = value
        words = words[1:]
    argv = [part for word in words
            for part in (emulator + [programs[word]] if word in programs else [word])]
    try:
        result = subprocess.run(argv, input=given, capture_output=True, text=True,
                                env=environment, timeout=120)
    except subprocess.TimeoutExpired:
        sys.exit(f"FAIL: {' '.join(argv)} did not end within 120 s")
    return [line for line in result.stdout.splitlines() if line.startswith("{")]


def json_type(value):
    if isinstance(value, bool):  # before int, which bool is in Python
        return "boolean"
    return {dict: "object", list: "array", str: "string", int: "integer",
            float: "number", type(None): "null"}[type(value)]


def json_members(run, objects):
    """{member: JSON type} of each object that a run printed, by its place and
    command: "json 'RUN' #2 (deactivate): error.name"."""
    members = {}

    def walk(value, where):
        for key, member in value.items():
            members[f"{where}{key}"] = json_type(member)
            if isinstance(member, dict):
                walk(member, f"{where}{key}.")

    for number, text in enumerate(objects, 1):
        try:
            value = json.loads(text)
        except json.JSONDecodeError as error:
            value = {"(not JSON)": str(error)}
        if not isinstance(value, dict):
            value = {"(not an object)": text}
        where = f"json '{run}' #{number} ({value.get('command', '?')}): "
        members[where.rstrip(": ")] = ""
        walk(value, where)
    return members


def json_problems(path, programs, emulator):
    problems = []
    for words, given, objects in json_runs(path):
        run = " ".join(words)
        problems += compare("virtual-input --json", json_members(run, objects),
                            json_members(run, run_json(words, given, programs, emulator)))
    return problems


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
    parser.add_argument("--vapi")
    # The C++ compiler and its arguments that find the build's headers and
    # GLib's, as one CMake list.
    parser.add_argument("--cxx", default="")
    parser.add_argument("--library", nargs="+", required=True)
    parser.add_argument("--tool", required=True)
    # The simulator that the tool's --json runs are answered by.
    parser.add_argument("--simulator")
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

    kept_vapi = os.path.join(base, "virtualinput.vapi")
    if args.vapi:
        problems += compare(os.path.basename(args.vapi), vapi_members(kept_vapi),
                            vapi_members(args.vapi))
        problems += compare("virtualinput.deps",
                            vapi_deps(os.path.join(base, "virtualinput.deps")),
                            vapi_deps(os.path.join(os.path.dirname(args.vapi),
                                                   "virtualinput.deps")))
    elif os.path.exists(kept_vapi):
        print("note: no Vala binding was built (it is made from the GIR, by vapigen), "
              "so virtualinput.vapi is not checked")

    compiler = [word for word in args.cxx.split(";") if word]
    if compiler:
        problems += cxx_problems(os.path.join(base, "virtualinput-cxx.cpp"), compiler)
    else:
        print("note: no C++ compiler was given, so virtualinput-cxx.cpp is not checked")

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

    if args.simulator:
        problems += json_problems(os.path.join(base, "virtual-input.json"),
                                  {"virtual-input": args.tool,
                                   "virtual-input-simulator": args.simulator}, emulator)
    else:
        print("note: no simulator was given, so virtual-input.json is not checked")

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

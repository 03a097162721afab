#!/usr/bin/python3
"""Builds and runs every code sample of the given Markdown files as a reader would.

usage: doc-test.py CC CFLAGS CXX CXXFLAGS FILE.md...

Run from the source tree. The prefix is made as the README makes it: the
```sh block marked `install` runs in a copy of the tree, with HOME in a
fresh directory and no other environment but PATH, so the programs it runs
there find the installed library by themselves; the block marked
`environment` (in the README and in the reference's linking page, the same
text) then gives the environment for everything below.

Every call that the documents name (C's, C++'s and the typelib's functions,
in prose or code) must be in the installed headers, CMake package or GIR;
and each call that a function page's "In each language" table names, or a
page's own table of languages (the first call's), is built (C, C++, Vala)
or run (Python, GJS) in a program of its own.

Each fenced ```c block is compiled on its own with the documented line,
`cc app.c $(pkg-config --cflags --libs virtualinput)` (warnings are errors),
and once more through the documented find_package(VirtualInput) project of
its language, the ```cmake block that calls it; a ```cpp block likewise as
C++17. A ```vala block is built with `valac --pkg virtualinput`, where any
warning fails. A block that calls the asynchronous companion is built with
`virtualinput-async` beside `virtualinput` (pkg-config), or instead of it
(valac), and not through find_package. A block with a main() is run under the installed
`virtual-input-simulator --private`; so is each ```python block (by the
Python that runs this test, which has PyGObject) and each ```js block, with
`gjs`, when the typelib was installed. A comment right before a block may
give the simulator's options and text that the output must hold:
  <!-- doc-test: --fault 3:wrong-type --expect "made no sense" -->
A ```cmake block marked `ctest` is a CTest project: it is built with the
last ```c block before it in its document as the C file that its
add_executable() names, and its tests are run with ctest.
"""
import glob
import html
import html.parser
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")
MARKER = re.compile(r"^<!--\s*doc-test:(.*)-->\s*$")
RUN_TIMEOUT_S = 120
BUILD_TIMEOUT_S = 600
# What a copy of the tree leaves out: builds, packaging's output, history.
NOT_COPIED = shutil.ignore_patterns(".git", "build", "obj-*", "debian")


def uses_companion(sample):
    """Whether a sample calls libvirtualinput-async: built with its package then."""
    return re.search(r"virtualinput-async|_async\b|\basync\b", sample.text) is not None


class Sample:
    def __init__(self, path, line, language, text, marker):
        self.name = f"{os.path.relpath(path)}:{line}"
        self.path = path
        self.language = language
        self.text = text
        words = shlex.split(marker)
        self.role = words.pop(0) if words and words[0] in ("install", "environment", "ctest") \
            else None
        self.simulator_args, self.expected = [], []
        while words:
            word = words.pop(0)
            if word == "--expect":
                self.expected.append(words.pop(0))
            else:
                self.simulator_args.append(word)

    def is_program(self):
        if self.language in ("python", "js"):
            return True
        return re.search(r"\bmain\s*\(", self.text) is not None


def samples_of(path):
    samples, block, marker, previous = [], None, "", ""
    with open(path, encoding="utf-8") as markdown:
        for number, line in enumerate(markdown, 1):
            fence = FENCE.match(line)
            if block is None and fence:
                found = MARKER.match(previous)
                block = (number, fence.group(1).lower(), [], found.group(1) if found else "")
            elif block is not None and line.startswith("```"):
                start, language, lines, marker = block
                samples.append(Sample(path, start, language, "".join(lines), marker))
                block = None
            elif block is not None:
                block[2].append(line)
            if line.strip():
                previous = line
    return samples


class CallsOfAPage(html.parser.HTMLParser):
    """The calls that a function page's "In each language" table names, as
    {language: [code...]}: each <code class="call"> of its rows."""

    def __init__(self):
        super().__init__()
        self.calls, self.depth, self.cell, self.language, self.code = {}, 0, -1, None, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table" and attrs.get("class") == "in-each-language":
            self.depth = 1
        elif self.depth and tag == "tr":
            self.cell, self.language = -1, ""
        elif self.depth and tag == "td":
            self.cell += 1
        elif self.depth and tag == "code" and attrs.get("class") == "call":
            self.code = ""

    def handle_endtag(self, tag):
        if self.depth and tag == "table":
            self.depth = 0
        elif self.depth and tag == "code" and self.code is not None:
            self.calls.setdefault(self.language, []).append(self.code)
            self.code = None

    def handle_data(self, data):
        if self.code is not None:
            self.code += data
        elif self.depth and self.cell == 0:
            self.language += data.strip()


# Each language's program around the calls of a page: VARIABLES gives the
# declaration of each name that a call uses; the calls go where CALLS is.
C_VARIABLES = {"port": "gint32 port = 3;", "duration": "guint32 duration = 10;",
               "cancellable": "GCancellable *cancellable = NULL;",
               "callback": "GAsyncReadyCallback callback = NULL;",
               "user_data": "gpointer user_data = NULL;", "answer": "gboolean answer = FALSE;",
               "count": "guint32 count = 0;", "error": "GError *error = NULL;",
               "result": "GAsyncResult *result = NULL;"}
CXX_VARIABLES = {"port": "std::int32_t port = 3;", "duration": "std::uint32_t duration = 10;",
                 "cancellable": "GCancellable *cancellable = nullptr;",
                 "callback": "auto callback = [](auto result) { (void) result.ok (); };"}
VALA_VARIABLES = {"port": "int32 port = 3;", "duration": "uint32 duration = 10;",
                  "cancellable": "GLib.Cancellable? cancellable = null;",
                  "answer": "bool answer;", "count": "uint32 count;"}


def vala_uses(call):
    """Reads the out-value that `call` sets, which the C compiler would find unread."""
    return "".join(f'\n  GLib.print ("%s\\n", {name}.to_string ());' for name in ("answer", "count")
                   if re.search(rf"\bout {name}\b", call))


def declarations(table, code):
    return "\n  ".join(line for name, line in table.items() if re.search(rf"\b{name}\b", code))


def reference_program(function, language, calls):
    """A program that makes `calls`, or None for a language that the doc-test
    does not build. C, C++ and Vala are built and linked (the calls made only
    when VI_NEVER is set); Python and GJS make them under the simulator."""
    never = 'g_getenv ("VI_NEVER") != NULL'
    if language == "C":
        # An _async call returns nothing; the others' flag must be looked at.
        code = "\n  ".join(f"{call};" if "_async (" in call else f"if (!{call})\n    return;"
                           for call in calls)
        return "c", ("#include <gio/gio.h>\n#include <virtualinput.h>\n"
                     "#include <virtualinput-async.h>\n\nstatic void\ncalls (void)\n{\n  "
                     f"{declarations(C_VARIABLES, code)}\n  {code}\n}}\n\nint\nmain (void)\n"
                     f"{{\n  if ({never})\n    calls ();\n  return 0;\n}}\n")
    if language == "C++":
        code = "\n  ".join(f"(void) ({call});" for call in calls)
        return "cpp", ("#include <cstdint>\n#include <virtualinput.hpp>\n"
                       "#include <virtualinput-async.hpp>\n\nstatic void calls() {\n  "
                       f"{declarations(CXX_VARIABLES, code)}\n  {code}\n}}\n\n"
                       f"int main() {{\n  if ({never})\n    calls();\n  return 0;\n}}\n")
    if language == "Vala":
        methods, starts = [], []
        for number, call in enumerate(calls):
            # Each call in a method of its own, as its form needs: a yield in
            # an async method, an .end in a method given the result.
            name = f"call{number}"
            if call.startswith("yield "):
                head, start = f"async void {name} ()", f"{name}.begin ();"
            elif ".end (result" in call:
                head = f"void {name} (GLib.AsyncResult result)"
                start = f"try {{ {name} ((GLib.AsyncResult) null); }} catch (GLib.Error e) {{}}"
            else:
                head, start = f"void {name} ()", f"try {{ {name} (); }} catch (GLib.Error e) {{}}"
            methods.append(f"{head} throws GLib.Error {{\n  {declarations(VALA_VARIABLES, call)}\n"
                           f"  {call};{vala_uses(call)}\n}}\n")
            starts.append(start)
        return "vala", ("\n".join(methods) + "\nint main () {\n"
                        '  if (GLib.Environment.get_variable ("VI_NEVER") != null) {\n    '
                        + "\n    ".join(starts) + "\n  }\n  return 0;\n}\n")
    base = re.sub(r"_(async|finish)$", "", function)
    if language == "Python":
        finish = [call for call in calls if "_finish(" in call]
        started = [call for call in calls if "_finish(" not in call]
        if finish and not started:  # the finish alone: its call is the page's twin
            started = [f"VirtualInput.{base}_async(port, cancellable, callback, user_data)"]
        body = "\n".join(started)
        return "python", (
            'import gi\ngi.require_version("VirtualInput", "1.0")\n'
            "from gi.repository import GLib, VirtualInput\n\n"
            "port, duration, cancellable, user_data = 3, 10, None, None\n"
            "loop = GLib.MainLoop()\nfailures = []\n\n\ndef callback(source, result, user_data):\n"
            "    try:\n        pass\n" + "".join(f"        print({call!r}, {call})\n" for call in finish) +
            "    except Exception as error:\n        failures.append(error)\n"
            "    finally:\n        loop.quit()\n\n\n" + body + "\n" +
            ("loop.run()\n" if finish else "") +
            'if failures:\n    raise failures[0]\nprint("made every call")\n')
    if language == "GJS":
        body = "\n            ".join(f"print({json.dumps(call)}, {call});" for call in calls)
        return "js", (
            "import GLib from 'gi://GLib';\nimport VirtualInput from 'gi://VirtualInput';\n"
            "import System from 'system';\n\nconst port = 3, duration = 10, cancellable = null;\n"
            "const loop = new GLib.MainLoop(null, false);\nlet failure = null;\n"
            "GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {\n    (async () => {\n"
            f"        try {{\n            {body}\n        }} catch (error) {{\n"
            "            failure = error;\n        } finally {\n            loop.quit();\n"
            "        }\n    })();\n    return GLib.SOURCE_REMOVE;\n});\n"
            "loop.run();\nif (failure) {\n    printerr(failure);\n    System.exit(1);\n}\n"
            "print('made every call');\n")
    return None


TABLE_ROW = re.compile(r"^\| *\[?(C|C\+\+|Python|GJS|Vala)\]?(?:\([\w-]+\.md\))? *\| *`([^`]*\([^`]*\))`")


def table_samples_of(path):
    """A sample for each row of a page's table that gives a language's call
    first in its second column, as the first call's table does."""
    samples = []
    with open(path, encoding="utf-8") as page:
        for number, line in enumerate(page, 1):
            row = TABLE_ROW.match(line)
            if row is None:
                continue
            call = row.group(2)
            function = re.search(r"(?:virtual_input(?:_|::)|VirtualInput\.(?:C\.)?)(\w+)", call)
            made = reference_program(function.group(1) if function else "", row.group(1), [call])
            if made is not None:
                sample = Sample(path, number, made[0], made[1], "")
                sample.name = f"{os.path.relpath(path)}:{number} ({row.group(1)})"
                samples.append(sample)
    return samples


def reference_samples(home):
    """A sample for each language of each installed function page, or an
    empty list when the build made no reference."""
    pages = glob.glob(os.path.join(home, "**", "VirtualInput-1.0", "func.*.html"), recursive=True)
    samples = []
    for page in sorted(pages):
        function = os.path.basename(page)[len("func."):-len(".html")]
        parser = CallsOfAPage()
        with open(page, encoding="utf-8") as text:
            parser.feed(text.read())
        if not parser.calls:
            samples.append(Sample(page, 0, "none", "", ""))  # a page without its table
        for language, calls in parser.calls.items():
            made = reference_program(function, language, [html.unescape(c) for c in calls])
            if made is None:
                continue
            sample = Sample(page, 0, made[0], made[1], "")
            sample.name = f"reference {function} ({language})"
            samples.append(sample)
    return samples


def unknown_names(documents, prefix):
    """The calls that the documents name, in prose and code alike, that the
    installed prefix does not have: C's functions (in its headers, or CMake's
    in its package), C++'s (in its headers) and those of the typelib's
    namespace (in its GIR, which Python, GJS and Vala's VirtualInput.C
    share), each as (document, name)."""
    def text_of(pattern):
        found = ""
        for path in glob.glob(os.path.join(prefix, pattern), recursive=True):
            with open(path, encoding="utf-8") as file:
                found += file.read()
        return found

    c_names = set(re.findall(r"\bvirtual_input_\w+", text_of("include/virtualinput*.h") +
                             text_of("**/cmake/VirtualInput/*.cmake")))
    cxx_names = set(re.findall(r"\b\w+\b", text_of("include/virtualinput*.hpp")))
    gir = text_of("share/gir-1.0/VirtualInput-1.0.gir")
    gir_names = set(re.findall(r'<function name="(\w+)"', gir))
    unknown = []
    for path in documents:
        with open(path, encoding="utf-8") as file:
            text = file.read()
        names = [name for name in re.findall(r"\bvirtual_input_\w+", text) if name not in c_names]
        names += [f"virtual_input::{name}" for name in
                  re.findall(r"\bvirtual_input::(\w+)", text) if name not in cxx_names]
        if gir:
            names += [f"VirtualInput.{name}" for name in
                      re.findall(r"\bVirtualInput\.(?:C\.)?([a-z]\w*)\s*[(.]", text)
                      if name not in gir_names]
        unknown += [(path, name) for name in sorted(set(names))]
    return unknown


def run(argv, timeout=RUN_TIMEOUT_S, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kwargs)


class DocTest:
    def __init__(self, compilers, work):
        self.compilers, self.work = compilers, work
        self.cmake_projects = {}  # language: project directory
        self.env = None

    def install(self, sample):
        """Runs the install block in a copy of the tree; returns what went wrong."""
        tree = os.path.join(self.work, "tree")
        shutil.copytree(os.getcwd(), tree, ignore=NOT_COPIED, symlinks=True)
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        bare = {"PATH": os.environ["PATH"], "HOME": self.home}
        ran = run(["bash", "-euo", "pipefail", "-c", sample.text], timeout=BUILD_TIMEOUT_S,
                  cwd=tree, env=bare)
        if ran.returncode != 0:
            return f"exits with status {ran.returncode}:\n{ran.stdout}{ran.stderr}"
        missing = [text for text in sample.expected if text not in ran.stdout + ran.stderr]
        return f"prints none of {missing}:\n{ran.stdout}{ran.stderr}" if missing else ""

    def set_environment(self, sample):
        """Takes the environment that the block sets; returns what went wrong."""
        ran = run(["bash", "-euo", "pipefail", "-c", sample.text + "\nenv -0"],
                  env=dict(os.environ, HOME=self.home))
        if ran.returncode != 0:
            return f"exits with status {ran.returncode}:\n{ran.stderr}"
        self.env = dict(entry.split("=", 1) for entry in ran.stdout.split("\0") if "=" in entry)
        flags = run(["pkg-config", "--cflags", "--libs", "virtualinput"], env=self.env)
        if flags.returncode != 0:
            return "pkg-config does not find the installed virtualinput.pc:\n" + flags.stderr
        self.pkg_config_flags = shlex.split(flags.stdout)
        flags = run(["pkg-config", "--cflags", "--libs", "virtualinput", "virtualinput-async"],
                    env=self.env)
        if flags.returncode != 0:
            return "pkg-config does not find the installed virtualinput-async.pc:\n" + flags.stderr
        self.async_pkg_config_flags = shlex.split(flags.stdout)
        self.has_typelib = os.path.isdir(self.env.get("GI_TYPELIB_PATH", ""))
        if shutil.which("virtual-input-simulator", path=self.env.get("PATH")) is None:
            return "the environment has no virtual-input-simulator on PATH"
        return ""

    def set_cmake_project(self, sample):
        """Configures the documented project; returns what went wrong."""
        language = "cxx" if re.search(r"LANGUAGES\s+CXX", sample.text) else "c"
        _, flags = self.compilers[language]
        project = os.path.join(self.work, f"cmake-project-{language}")
        os.makedirs(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as lists:
            lists.write(sample.text)
        source = os.path.join(project, "app.cpp" if language == "cxx" else "app.c")
        with open(source, "w") as empty:
            empty.write("int main (void) { return 0; }\n")
        configured = run(["cmake", "-S", project, "-B", project + "/build",
                          f"-DCMAKE_{language.upper()}_FLAGS=" + " ".join(flags + ["-Wall", "-Werror"])],
                         env=self.env)
        if configured.returncode != 0:
            return configured.stdout + configured.stderr
        self.cmake_projects[language] = (project, source)
        return ""

    def run_ctest(self, sample, index, source):
        """Builds the CTest project with `source` as its C file and runs its tests."""
        if source is None:
            return "no ```c block before it to build"
        files = re.findall(r"add_executable\(\s*\S+\s+(\S+\.c)\s*\)", sample.text)
        if len(files) != 1:
            return "its add_executable() names no one C file"
        _, flags = self.compilers["c"]
        project = os.path.join(self.work, f"ctest-project{index}")
        os.makedirs(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as lists:
            lists.write(sample.text)
        with open(os.path.join(project, files[0]), "w") as out:
            out.write(source.text)
        build = os.path.join(project, "build")
        for step, argv in (
                ("configure", ["cmake", "-S", project, "-B", build,
                               "-DCMAKE_C_FLAGS=" + " ".join(flags + ["-Wall", "-Werror"])]),
                ("build", ["cmake", "--build", build]),
                ("pass its tests", ["ctest", "--test-dir", build, "--output-on-failure",
                                    "--no-tests=error"])):
            ran = run(argv, env=self.env, timeout=BUILD_TIMEOUT_S)
            if ran.returncode != 0:
                return f"does not {step}:\n{ran.stdout}{ran.stderr}"
        return ""

    def build_c(self, sample, index, language):
        compiler, flags = self.compilers[language]
        source = os.path.join(self.work, f"sample{index}.{'cpp' if language == 'cxx' else 'c'}")
        with open(source, "w") as out:
            out.write(sample.text)
        binary = os.path.splitext(source)[0]
        link = [] if sample.is_program() else ["-c"]
        standard = ["-std=c++17"] if language == "cxx" else []
        uses_async = uses_companion(sample)
        pkg_config_flags = self.async_pkg_config_flags if uses_async else self.pkg_config_flags
        compiled = run([compiler, *standard, *flags, "-Wall", "-Werror", *link,
                        "-o", binary, source, *pkg_config_flags], env=self.env)
        if compiled.returncode != 0:
            return None, "does not build with pkg-config:\n" + compiled.stderr
        # The documented project links the library alone.
        if sample.is_program() and language in self.cmake_projects and not uses_async:
            project, project_source = self.cmake_projects[language]
            shutil.copy(source, project_source)
            built = run(["cmake", "--build", project + "/build"], env=self.env)
            if built.returncode != 0:
                return None, "does not build with find_package:\n" + built.stdout + built.stderr
        return [binary], ""

    def build_vala(self, sample, index):
        source = os.path.join(self.work, f"sample{index}.vala")
        with open(source, "w") as out:
            out.write(sample.text)
        binary = source[:-5]
        package = "virtualinput-async" if uses_companion(sample) else "virtualinput"
        compiled = run(["valac", "--fatal-warnings", "--pkg", package, "-X", "-Wall",
                        "-X", "-Werror", "--directory", self.work, "-o", os.path.basename(binary),
                        source], env=self.env)
        if compiled.returncode != 0 or compiled.stderr.strip():
            return None, f"does not build with valac --pkg {package}, or warns:\n" + compiled.stderr
        return [binary], ""

    def script(self, sample, index, interpreter):
        suffix = {"python": "py", "js": "js"}[sample.language]
        source = os.path.join(self.work, f"sample{index}.{suffix}")
        with open(source, "w") as out:
            out.write(sample.text)
        if sample.language == "js" and re.search(r"^import ", sample.text, re.M):
            return [interpreter, "-m", source], ""
        return [interpreter, source], ""

    def check(self, sample, index):
        """Returns an empty string when the sample works, else what went wrong."""
        if sample.language == "c":
            command, problem = self.build_c(sample, index, "c")
        elif sample.language == "cpp":
            command, problem = self.build_c(sample, index, "cxx")
        elif sample.language == "vala":
            command, problem = self.build_vala(sample, index)
        elif sample.language == "python" and self.has_typelib:
            command, problem = self.script(sample, index, sys.executable)
        elif sample.language == "js" and self.has_typelib:
            command, problem = self.script(sample, index, "gjs")
        else:
            return ""
        if problem or not sample.is_program():
            return problem
        ran = run(["virtual-input-simulator", "--private", *sample.simulator_args, "--", *command],
                  env=self.env)
        output = ran.stdout + ran.stderr
        if ran.returncode != 0:
            return f"exits with status {ran.returncode}:\n{output}"
        missing = [text for text in sample.expected if text not in output]
        if missing:
            return f"prints none of {missing}:\n{output}"
        return ""


def main():
    cc, cflags, cxx, cxxflags, *documents = sys.argv[1:]
    compilers = {"c": (cc, shlex.split(cflags)), "cxx": (cxx, shlex.split(cxxflags))}
    samples = [sample for path in documents for sample in samples_of(path)]
    languages = ["c", "cpp", "python", "js"] + (["vala"] if shutil.which("valac") else [])
    passed = failures = 0

    def report(sample, problem):
        nonlocal passed, failures
        print(f"{'FAIL' if problem else 'ok  '} {sample.name} ({sample.language})"
              + (f": {problem}" if problem else ""))
        failures += bool(problem)
        passed += not problem

    with tempfile.TemporaryDirectory(prefix="virtual-input-doc-test-") as work:
        test = DocTest(compilers, work)
        for role in ("install", "environment"):
            chosen = [sample for sample in samples if sample.role == role]
            # The environment stands in the README and in the reference alike.
            if len(chosen) != 1 and (role != "environment" or not chosen or
                                     any(sample.text != chosen[0].text for sample in chosen)):
                sys.exit(f"the documents have {len(chosen)} blocks marked '{role}', not one"
                         + (" (or several alike, for the environment)" if role == "environment"
                            else ""))
            problem = test.install(chosen[0]) if role == "install" else \
                test.set_environment(chosen[0])
            report(chosen[0], problem)
            if problem:
                sys.exit(1)
        for sample in samples:
            if sample.language == "cmake" and "find_package(VirtualInput" in sample.text \
                    and sample.role is None:
                problem = test.set_cmake_project(sample)
                report(sample, problem and "the CMake project does not configure:\n" + problem)
        # Every call named anywhere exists in what was installed.
        prefix = os.path.join(test.home, "virtual-input")
        for path, name in unknown_names(documents, prefix):
            failures += 1
            print(f"FAIL {path}: names {name}, which {prefix} does not have")
        # Every call that the function pages' tables name, in each language.
        table_samples = reference_samples(test.home)
        for sample in table_samples:
            if sample.language == "none":
                report(sample, "its page has no 'In each language' table with a call")
        if table_samples:
            samples += [sample for sample in table_samples if sample.language != "none"]
        else:
            print("note: no HTML reference was installed; its tables are not built")
        # And the calls of the pages' own tables of languages.
        samples += [sample for path in documents for sample in table_samples_of(path)]
        last_c = None  # of the same document
        for index, sample in enumerate(samples):
            if last_c is not None and last_c.path != sample.path:
                last_c = None
            if sample.language in languages and sample.role is None:
                report(sample, test.check(sample, index))
                if sample.language == "c":
                    last_c = sample
            elif sample.role == "ctest":
                report(sample, test.run_ctest(sample, index, last_c))
    print(f"{passed} passed, {failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

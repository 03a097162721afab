#!/usr/bin/python3
"""Builds and runs every code sample of the given Markdown files as a reader would.

usage: doc-test.py BUILD_DIR CC CFLAGS FILE.md...

The build is installed into a fresh prefix. Each fenced ```c block is compiled
on its own with the documented line, `cc app.c $(pkg-config --cflags --libs
virtualinput)` (warnings are errors), and once more through the documented
find_package(VirtualInput) project, the ```cmake block that calls it. A block
with a main() is run under the installed `virtual-input-simulator --private`;
so is each ```python block, when the typelib was installed. A comment right
before a block may give the simulator's options and text that the output
must hold:
  <!-- doc-test: --fault 3:wrong-type --expect "made no sense" -->
"""
import glob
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


class Sample:
    def __init__(self, path, line, language, text, marker):
        self.name = f"{os.path.relpath(path)}:{line}"
        self.language = language
        self.text = text
        words = shlex.split(marker)
        self.simulator_args, self.expected = [], []
        while words:
            word = words.pop(0)
            if word == "--expect":
                self.expected.append(words.pop(0))
            else:
                self.simulator_args.append(word)

    def is_program(self):
        return self.language == "python" or re.search(r"\bmain\s*\(", self.text)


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


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=RUN_TIMEOUT_S, **kwargs)


class DocTest:
    def __init__(self, build, cc, cflags, work):
        self.cc, self.cflags, self.work = cc, shlex.split(cflags), work
        self.prefix = os.path.join(work, "prefix")
        installed = run(["cmake", "--install", build, "--prefix", self.prefix])
        if installed.returncode != 0:
            sys.exit("cannot install the build:\n" + installed.stderr)
        library = glob.glob(f"{self.prefix}/**/libvirtualinput.so", recursive=True)[0]
        pc = glob.glob(f"{self.prefix}/**/virtualinput.pc", recursive=True)[0]
        typelibs = glob.glob(f"{self.prefix}/**/girepository-1.0", recursive=True)
        self.env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc),
                        LD_LIBRARY_PATH=os.path.dirname(library))
        self.has_typelib = bool(typelibs)
        if typelibs:
            self.env["GI_TYPELIB_PATH"] = typelibs[0]
        self.simulator = os.path.join(self.prefix, "bin", "virtual-input-simulator")
        self.cmake_project = None
        # The documented line, asked once: the installed .pc does not change.
        flags = run(["pkg-config", "--cflags", "--libs", "virtualinput"], env=self.env)
        if flags.returncode != 0:
            sys.exit("pkg-config does not find the installed virtualinput.pc:\n" + flags.stderr)
        self.pkg_config_flags = shlex.split(flags.stdout)

    def set_cmake_project(self, sample):
        self.cmake_project = os.path.join(self.work, "cmake-project")
        os.makedirs(self.cmake_project)
        with open(os.path.join(self.cmake_project, "CMakeLists.txt"), "w") as lists:
            lists.write(sample.text)
        shutil.copy(os.path.join(self.work, "empty.c"), os.path.join(self.cmake_project, "app.c"))
        configured = run(["cmake", "-S", self.cmake_project, "-B", self.cmake_project + "/build",
                          f"-DCMAKE_PREFIX_PATH={self.prefix}",
                          "-DCMAKE_C_FLAGS=" + " ".join(self.cflags + ["-Wall", "-Werror"])],
                         env=self.env)
        return configured.returncode == 0, configured.stdout + configured.stderr

    def check(self, sample, index):
        """Returns an empty string when the sample works, else what went wrong."""
        if sample.language == "c":
            source = os.path.join(self.work, f"sample{index}.c")
            with open(source, "w") as out:
                out.write(sample.text)
            binary = source[:-2]
            link = [] if sample.is_program() else ["-c"]
            compiled = run([self.cc, *self.cflags, "-Wall", "-Werror", *link,
                            "-o", binary, source, *self.pkg_config_flags], env=self.env)
            if compiled.returncode != 0:
                return "does not build with pkg-config:\n" + compiled.stderr
            if sample.is_program() and self.cmake_project:
                shutil.copy(source, os.path.join(self.cmake_project, "app.c"))
                built = run(["cmake", "--build", self.cmake_project + "/build"], env=self.env)
                if built.returncode != 0:
                    return "does not build with find_package:\n" + built.stdout + built.stderr
            command = [binary]
        elif sample.language == "python":
            if not self.has_typelib:
                return ""
            source = os.path.join(self.work, f"sample{index}.py")
            with open(source, "w") as out:
                out.write(sample.text)
            command = [sys.executable, source]  # the Python that has PyGObject
        else:
            return ""
        if not sample.is_program():
            return ""
        ran = run([self.simulator, "--private", *sample.simulator_args, "--", *command],
                  env=self.env)
        output = ran.stdout + ran.stderr
        if ran.returncode != 0:
            return f"exits with status {ran.returncode}:\n{output}"
        missing = [text for text in sample.expected if text not in output]
        if missing:
            return f"prints none of {missing}:\n{output}"
        return ""


def main():
    build, cc, cflags, *documents = sys.argv[1:]
    samples = [sample for path in documents for sample in samples_of(path)]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="virtual-input-doc-test-") as work:
        with open(os.path.join(work, "empty.c"), "w") as empty:
            empty.write("int main (void) { return 0; }\n")
        test = DocTest(build, cc, cflags, work)
        for sample in samples:
            if sample.language == "cmake" and "find_package(VirtualInput" in sample.text:
                ok, output = test.set_cmake_project(sample)
                if not ok:
                    print(f"FAIL {sample.name}: the CMake project does not configure:\n{output}")
                    failures += 1
        for index, sample in enumerate(samples):
            if sample.language not in ("c", "python"):
                continue
            problem = test.check(sample, index)
            print(f"{'FAIL' if problem else 'ok  '} {sample.name} ({sample.language})"
                  + (f": {problem}" if problem else ""))
            failures += bool(problem)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds and runs an application
# against it through pkg-config and through CMake's find_package. When the
# build made the typelib, Python and GJS then use the installed files alone,
# a Vala program is built with the installed binding alone, and the HTML
# reference must be there when the build made it.
set -euo pipefail
build=$1 consumer=$2 cc=$3 cflags=${4:-}  # cflags: the build's own, e.g. a sanitizer's
python=${5:-/usr/bin/python3}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/virtualinput.h include/virtualinput.hpp include/virtualinput-version.h \
            include/virtualinput-async.h include/virtualinput-async.hpp bin/virtual-input-simulator \
            share/dbus-1/interfaces/com.velm.VirtualInput.xml \
            share/dbus-1/system.d/com.velm.VirtualInput.conf \
            share/virtual-input-simulator/com.velm.VirtualInput.Simulator.xml \
            share/virtual-input-simulator/com.velm.VirtualInput.Simulator.conf \
            lib/systemd/system/virtual-input-simulator.service \
            share/bash-completion/completions/virtual-input; do
  [[ -e "$prefix/$file" ]] || { echo "FAIL: $file not installed"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name libvirtualinput.so -print -quit)")
# The man pages' footers name the version that the tool prints. A build for
# the system's own library directory, as the packages' is, gives the tool no
# runtime path, so in this prefix it is shown the library.
version=$(LD_LIBRARY_PATH="$libdir" "$prefix/bin/virtual-input" --version | sed -n 's/^virtual-input //p')
for page in virtual-input virtual-input-simulator; do
  man=$(find "$prefix" -name "$page.1" -print -quit)
  head -n 1 "$man" | grep -qF "\"libvirtualinput $version\"" ||
    { echo "FAIL: $page.1 is not of version $version: $(head -n 1 "$man")"; exit 1; }
done
pcdir=$(dirname "$(find "$prefix" -name virtualinput.pc -print -quit)")

export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$prefix/no-bus-here"

# The companion's consumer, linked with the companion's flags or target
# alone, makes both kinds of call; without a bus, both fail.
both_calls_fail() {
  local output
  output=$(LD_LIBRARY_PATH="$libdir" "$1")
  [[ "$output" == $'async: no bus, as expected\nsync: no bus, as expected' ]] ||
    { echo "FAIL: both kinds of call built with $2 alone:"; echo "$output"; exit 1; }
}

# pkg-config: the flags must be enough on their own to compile and link.
read -ra build_flags <<<"$cflags"
pc_flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs virtualinput)
read -ra flags <<<"$pc_flags"
"$cc" -std=c99 -Wall -Werror "${build_flags[@]}" -o "$prefix/consumer-pc" "$consumer/consumer.c" "${flags[@]}"
LD_LIBRARY_PATH="$libdir" "$prefix/consumer-pc"
pc_flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs virtualinput-async)
read -ra flags <<<"$pc_flags"
"$cc" -std=c99 -Wall -Werror "${build_flags[@]}" -o "$prefix/async-consumer-pc" \
  "$consumer/async-consumer.c" "${flags[@]}"
both_calls_fail "$prefix/async-consumer-pc" pkg-config

# CMake: find_package(VirtualInput) and the imported target.
cmake -S "$consumer" -B "$prefix/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build "$prefix/consumer-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$prefix/consumer-build/consumer"
both_calls_fail "$prefix/consumer-build/async-consumer" CMake

if [[ -e "$build/introspection/VirtualInput-1.0.typelib" ]]; then
  [[ -e "$prefix/share/gir-1.0/VirtualInput-1.0.gir" ]] || { echo "FAIL: GIR not installed"; exit 1; }
  typelib=$(find "$prefix" -name VirtualInput-1.0.typelib -path '*/girepository-1.0/*' -print -quit)
  [[ -n "$typelib" ]] || { echo "FAIL: typelib not installed"; exit 1; }
  # Python finds the installed override through PYTHONPATH.
  GI_TYPELIB_PATH=$(dirname "$typelib") LD_LIBRARY_PATH="$libdir" \
    PYTHONPATH="$prefix/lib/python3/dist-packages" \
    VI_TEST_BUS_CONFIG="$prefix/share/virtual-input-simulator/bus.conf" \
    "$prefix/bin/virtual-input-simulator" --private --control --quiet -- \
    "$python" "$(dirname "$0")/python-bindings-test.py"
  echo "Python used the installed typelib and library"
  if command -v gjs >/dev/null; then
    # GJS finds the installed override through XDG_DATA_DIRS.
    GI_TYPELIB_PATH=$(dirname "$typelib") LD_LIBRARY_PATH="$libdir" \
      XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" \
      VI_TEST_BUS_CONFIG="$prefix/share/virtual-input-simulator/bus.conf" \
      "$prefix/bin/virtual-input-simulator" --private --control --quiet -- \
      gjs -m "$(dirname "$0")/gjs-bindings-test.js"
    echo "GJS used the installed typelib, override and library"
  fi
fi
if [[ -e "$build/introspection/virtualinput.vapi" ]]; then
  for file in virtualinput.vapi virtualinput.deps virtualinput-async.vapi virtualinput-async.deps; do
    [[ -e "$prefix/share/vala/vapi/$file" ]] || { echo "FAIL: $file not installed"; exit 1; }
  done
  # The installed binding alone: valac finds it through XDG_DATA_DIRS, the C
  # flags through pkg-config. Any warning, valac's or the C compiler's, fails.
  vala_cflags=()
  for flag in $cflags; do vala_cflags+=(-X "$flag"); done
  PKG_CONFIG_PATH="$pcdir" XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" \
    valac --fatal-warnings --pkg virtualinput -X -Wall -X -Werror "${vala_cflags[@]}" \
    --directory="$prefix" -o every-call-vala "$consumer/every-call.vala"
  LD_LIBRARY_PATH="$libdir" \
    "$prefix/bin/virtual-input-simulator" --private --control --quiet \
    --fault 3:wrong-type -- "$prefix/every-call-vala"
  echo "Vala built with the installed binding alone, without a warning"
fi
if [[ -d "$build/introspection/reference" ]]; then
  [[ -e "$prefix/share/doc/VirtualInput-1.0/index.html" ]] ||
    { echo "FAIL: the HTML reference is not installed"; exit 1; }
fi
echo "installed, and built with pkg-config and CMake"

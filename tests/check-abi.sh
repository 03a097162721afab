#!/usr/bin/env bash
# Checks what the built libraries show to the dynamic linker. The library:
# exactly the four functions, the soname libvirtualinput.so, no symbol
# versions. The companion, libvirtualinput-async: exactly its eight
# functions, each of the version VIRTUALINPUT_ASYNC_1, the soname
# libvirtualinput-async.so.1. Neither has a C++ runtime among its
# dependencies. Extra allowed dependencies (a sanitizer's runtime) may be
# given in VI_ALLOWED_NEEDED, separated by spaces.
set -euo pipefail
lib=$1 async_lib=$2
fail=0

# Each defined symbol as NAME or NAME@VERSION.
exports() {
  readelf --dyn-syms -W "$1" |
    awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && $8 != "" && $7 != "ABS" {
           sub(/@@/, "@", $8); print $8 }' |
    sort
}

soname() {
  readelf -d -W "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'
}

needed() {
  readelf -d -W "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}

# check LIBRARY SONAME SYMBOL...
check() {
  local file=$1 expected_soname=$2
  shift 2
  local expected defined
  expected=$(printf '%s\n' "$@" | sort)
  defined=$(exports "$file")
  if [[ "$defined" != "$expected" ]]; then
    echo "FAIL: $file: exported symbols differ from its functions:"
    diff <(echo "$expected") <(echo "$defined") || true
    fail=1
  fi
  if [[ "$(soname "$file")" != "$expected_soname" ]]; then
    echo "FAIL: $file: soname is '$(soname "$file")'"
    fail=1
  fi
  local allowed=" libglib-2.0.so.0 libgobject-2.0.so.0 libgio-2.0.so.0 libc.so.6 ${VI_ALLOWED_NEEDED:-} "
  for dependency in $(needed "$file"); do
    if [[ "$allowed" != *" $dependency "* ]]; then
      echo "FAIL: $file: unexpected dependency $dependency"
      fail=1
    fi
  done
}

check "$lib" libvirtualinput.so virtual_input_number_of_ports virtual_input_port_activate \
  virtual_input_port_activate_duration virtual_input_port_deactivate
if [[ "$(basename "$lib")" != "libvirtualinput.so" ]]; then
  echo "FAIL: file name is $(basename "$lib")"
  fail=1
fi
if readelf -V -W "$lib" | grep -q "Version definition section"; then
  echo "FAIL: the library defines symbol versions"
  fail=1
fi

version=VIRTUALINPUT_ASYNC_1
check "$async_lib" libvirtualinput-async.so.1 \
  virtual_input_port_activate_async@$version virtual_input_port_activate_finish@$version \
  virtual_input_port_activate_duration_async@$version \
  virtual_input_port_activate_duration_finish@$version \
  virtual_input_port_deactivate_async@$version virtual_input_port_deactivate_finish@$version \
  virtual_input_number_of_ports_async@$version virtual_input_number_of_ports_finish@$version

if (( fail == 0 )); then
  echo "$lib: four symbols, soname $(soname "$lib"), dependencies: $(needed "$lib" | paste -sd " " -)"
  echo "$async_lib: eight symbols of $version, soname $(soname "$async_lib")," \
    "dependencies: $(needed "$async_lib" | paste -sd " " -)"
fi
exit $fail

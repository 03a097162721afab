#!/usr/bin/env bash
# Checks what the built library shows to the dynamic linker: exactly the four
# functions, the soname libvirtualinput.so, and no C++ runtime among its
# dependencies. Extra allowed dependencies (a sanitizer's runtime) may be
# given in VI_ALLOWED_NEEDED, separated by spaces.
set -euo pipefail
lib=$1
fail=0

defined=$(readelf --dyn-syms -W "$lib" |
  awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && $8 != "" { sub(/@.*/, "", $8); print $8 }' |
  sort)
expected=$(printf '%s\n' virtual_input_number_of_ports virtual_input_port_activate \
  virtual_input_port_activate_duration virtual_input_port_deactivate)
if [[ "$defined" != "$expected" ]]; then
  echo "FAIL: exported symbols differ from the four functions:"
  diff <(echo "$expected") <(echo "$defined") || true
  fail=1
fi

soname=$(readelf -d -W "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [[ "$soname" != "libvirtualinput.so" ]]; then
  echo "FAIL: soname is '$soname'"
  fail=1
fi
if [[ "$(basename "$lib")" != "libvirtualinput.so" ]]; then
  echo "FAIL: file name is $(basename "$lib")"
  fail=1
fi

allowed=" libglib-2.0.so.0 libgobject-2.0.so.0 libgio-2.0.so.0 libc.so.6 ${VI_ALLOWED_NEEDED:-} "
for needed in $(readelf -d -W "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  if [[ "$allowed" != *" $needed "* ]]; then
    echo "FAIL: unexpected dependency $needed"
    fail=1
  fi
done

if readelf -V -W "$lib" | grep -q "Version definition section"; then
  echo "FAIL: the library defines symbol versions"
  fail=1
fi

if (( fail == 0 )); then
  echo "$lib: four symbols, soname $soname, dependencies:" \
    "$(readelf -d -W "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ')"
fi
exit $fail

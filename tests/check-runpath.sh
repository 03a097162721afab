#!/usr/bin/env bash
# Checks the runtime path of every ELF file that the build made, in the build
# tree and in an install of it. The loader takes an empty entry, or one that
# is neither absolute nor relative to $ORIGIN, as relative to the directory
# the program is run from: a library planted there would be loaded. CMake's
# own probes (CMakeFiles) are not the build's.
set -euo pipefail
fail=0
declare -A checked  # an install inside the build tree is seen once
for tree in "$@"; do
  [[ -d "$tree" ]] || { echo "FAIL: no directory $tree"; exit 1; }
  while IFS= read -r -d '' file; do
    [[ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" == '177ELF' ]] || continue
    real=$(realpath "$file")
    [[ -z "${checked[$real]:-}" ]] || continue
    checked[$real]=1
    while IFS= read -r path; do
      IFS=: read -ra entries <<<"$path"
      relative=0
      for entry in "${entries[@]}"; do
        [[ "$entry" == /* || "$entry" == "\$ORIGIN"* || "$entry" == "\${ORIGIN}"* ]] || relative=1
      done
      # An empty one anywhere, including first or last, which read drops.
      if [[ $relative == 1 || ":$path:" == *::* ]]; then
        echo "FAIL: $file: the runtime path [$path] has an entry relative to the current directory"
        fail=1
      fi
    done < <(readelf -d -W "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  done < <(find "$tree" -name CMakeFiles -prune -o -type f -print0)
done
[[ ${#checked[@]} -gt 0 ]] || { echo "FAIL: no ELF file in $*"; exit 1; }
exit $fail

#!/usr/bin/env bash
# Runs the soak in both modes at once, side by side: a bus connection per
# call, and the process holding the bus; each against the simulator on a
# private bus of its own. Fails if any soak fails.
# Usage: bench/soak.sh BUILD_DIR [CALLS [SOAKS]]
# SOAKS soaks of each mode run at once (default 1): several load the
# machine as a busy device would, which is how docs/memory.md measures what
# a connection per call leaves behind.
#
# The allocators' caches are turned off: GLib's slice magazines grow with
# contention between threads, and glibc's per-thread caches keep freed blocks,
# both counted as heap in use. They are bounded, but how far they grow and
# when depends on the machine's load, which once put a step of tens of KiB
# into the judged half. Without them the heap counts what is live.
set -euo pipefail
export G_SLICE=always-malloc GLIBC_TUNABLES=glibc.malloc.tcache_count=0
build=$1 calls=${2:-150000} soaks=${3:-1}
if [[ $# -gt 3 || ! $soaks =~ ^[1-9][0-9]*$ ]]; then
  echo "soak.sh: usage: bench/soak.sh BUILD_DIR [CALLS [SOAKS]]" >&2
  exit 2
fi
simulator=$build/tools/simulator/virtual-input-simulator
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

pids=()
for ((i = 1; i <= soaks; ++i)); do
  for mode in per-call held; do
    flags=()
    if [[ $mode == held ]]; then flags=(--hold-bus); fi
    "$simulator" --quiet --private -- "$build/bench/soak" "${flags[@]}" "$calls" > "$logs/$mode.$i" &
    pids+=($!)
  done
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
echo "soak: $calls mixed calls in each mode, $soaks soak(s) of each at once"
for ((i = 1; i <= soaks; ++i)); do
  paste -d '\t' "$logs/per-call.$i" "$logs/held.$i" |
    awk -F '\t' '{ printf "%-42s | %s\n", $1, $2 }'
done
exit $status

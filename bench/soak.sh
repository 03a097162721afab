#!/usr/bin/env bash
# Runs the soak in both modes at once, side by side: a bus connection per
# call, and the process holding the bus; each against the simulator on a
# private bus of its own. Fails if either fails.
# Usage: bench/soak.sh BUILD_DIR [CALLS]
#
# The allocators' caches are turned off: GLib's slice magazines grow with
# contention between threads, and glibc's per-thread caches keep freed blocks,
# both counted as heap in use. They are bounded, but how far they grow and
# when depends on the machine's load, which once put a step of tens of KiB
# into the judged half. Without them the heap counts what is live.
set -euo pipefail
export G_SLICE=always-malloc GLIBC_TUNABLES=glibc.malloc.tcache_count=0
build=$1 calls=${2:-150000}
simulator=$build/tools/simulator/virtual-input-simulator
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

declare -A pids
for mode in per-call held; do
  flag=$([[ $mode == held ]] && echo --hold-bus || true)
  "$simulator" --quiet --private -- "$build/bench/soak" "$calls" $flag > "$logs/$mode" &
  pids[$mode]=$!
done
status=0
for mode in per-call held; do
  wait "${pids[$mode]}" || status=1
done
echo "soak: $calls mixed calls in each mode"
paste -d '\t' "$logs/per-call" "$logs/held" | awk -F '\t' '{ printf "%-42s | %s\n", $1, $2 }'
exit $status

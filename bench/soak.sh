#!/usr/bin/env bash
# Runs the soak against the simulator on a private bus, once with a bus
# connection per call and once with the process holding the bus.
# Usage: bench/soak.sh BUILD_DIR [CALLS]
set -euo pipefail
build=$1 calls=${2:-100000}
simulator=$build/tools/simulator/virtual-input-simulator
status=0
for mode in "" --hold-bus; do
  # The simulator's request log is of no interest here.
  "$simulator" --private -- "$build/bench/soak" "$calls" $mode | grep -v '^\[simulator\]' || status=1
done
exit $status

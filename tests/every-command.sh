#!/usr/bin/env bash
# Runs each of virtual-input's commands against a service that has just
# started and checks each answer and exit status; leaves the ports as it
# found them. Prints the port count on success.
# Usage: every-command.sh TOOL [RUNNER...]   (RUNNER: e.g. another user's setpriv)
set -uo pipefail
tool=$1
shift
run=("$@" "$tool")
failures=0

# Runs the tool with ARGS; its exit status must be STATUS and its output
# (both streams) match PATTERN.
expect() {
  local status=$1 pattern=$2
  shift 2
  local out rc=0
  out=$("${run[@]}" "$@" 2>&1) || rc=$?
  if ((rc != status)) || ! [[ $out =~ $pattern ]]; then
    echo "FAIL: virtual-input $*: exit $rc, output '$out'" >&2
    failures=$((failures + 1))
  fi
}

count=$("${run[@]}" ports 2>&1) || true
if ! [[ $count =~ ^[0-9]+$ ]] || ((count == 0)); then
  echo "FAIL: virtual-input ports: '$count'" >&2
  exit 1
fi
last=$((count - 1))  # its object path has the most digits
expect 0 '^true$' activate "$last"
expect 0 '^true$' deactivate "$last"
expect 1 '^false$' deactivate "$last"  # no longer active
expect 0 '^true$' activate "$last" --duration 60000
expect 0 '^true$' deactivate "$last"
expect 5 '\(org\.freedesktop\.DBus\.Error\.UnknownObject\)' activate "$count"
((failures == 0)) || exit 1
echo "$count"

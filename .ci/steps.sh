# shellcheck shell=bash
# CI's steps, sourced by .ci/run: each runs within a time bound of its own,
# and its outcome and duration are noted, failed or not. A step's status is
# the one its command ended with, taken by `wait` on that command alone, so
# that no shell option (pipefail or not, -e or not) can turn a failure into
# "ok". A step still running at its bound is sent SIGTERM, with its process
# group (timeout(1) leads one of its own), then SIGKILL STEPS_KILL_AFTER
# seconds later (default 60), and fails with its name. tests/ci-steps-test.sh
# runs this with steps that fail, hang and ignore SIGTERM.
#
#   step NAME SECONDS COMMAND [ARG...]        runs COMMAND, its output shown as it comes
#   step_start NAME SECONDS COMMAND [ARG...]  starts COMMAND beside other steps
#   step_wait NAME                            waits for it, then shows its output
#   steps_end                                 shows the summary and ends the script:
#                                             status 1 if any step failed

steps_kill_after=${STEPS_KILL_AFTER:-60}
steps_logs=$(mktemp -d)
steps_status=0
steps_summary=()
steps_failed=()  # the failed steps' names and logs, in turn
declare -A steps_pid=() steps_started=() steps_bound=() steps_log=()

# Ends every step still running, as its bound would, and waits for them.
steps_stop() {
  local name
  for name in "${!steps_pid[@]}"; do
    echo "== $name: ended unfinished after $((SECONDS - ${steps_started[$name]})) s"
    kill -TERM "${steps_pid[$name]}" 2>/dev/null || true
  done
  for name in "${!steps_pid[@]}"; do wait "${steps_pid[$name]}" 2>/dev/null || true; done
}
# Bash runs this also when a signal ends the script: its steps end with it.
trap 'steps_stop; rm -rf "$steps_logs"' EXIT

step_start() {
  local name=$1 bound=$2
  shift 2
  steps_log[$name]=$steps_logs/${#steps_log[@]}
  steps_started[$name]=$SECONDS
  steps_bound[$name]=$bound
  timeout --kill-after="$steps_kill_after" "$bound" "$@" </dev/null >"${steps_log[$name]}" 2>&1 &
  steps_pid[$name]=$!
}

step_wait() {
  echo "== $1"
  steps_finish "$1"
  cat "${steps_log[$1]}"
  steps_note "$1"
}

step() {
  local name=$1 shown
  echo "== $name"
  step_start "$@"
  tail -n +1 -s 0.2 -f --pid="${steps_pid[$name]}" "${steps_log[$name]}" &
  shown=$!
  steps_finish "$name"
  wait "$shown" || true
  steps_note "$name"
}

# Waits for step NAME and notes its outcome.
steps_finish() {
  local name=$1 rc=0 seconds outcome=ok
  wait "${steps_pid[$name]}" || rc=$?
  unset 'steps_pid[$name]'
  seconds=$((SECONDS - ${steps_started[$name]}))
  if ((rc != 0)); then
    # timeout(1) ends with 124 after SIGTERM, 137 after SIGKILL.
    if ((rc == 124 || rc == 137)) && ((seconds >= ${steps_bound[$name]})); then
      outcome="FAILED (ended at its bound of ${steps_bound[$name]} s)"
    else
      outcome="FAILED (exit $rc)"
    fi
    steps_status=1
    steps_failed+=("$name" "${steps_log[$name]}")
  fi
  steps_summary+=("$name: $outcome after $seconds s")
}

steps_note() {
  echo "== ${steps_summary[-1]}"
}

steps_end() {
  local i
  echo "== summary, $SECONDS s in all"
  printf '%s\n' "${steps_summary[@]}"
  # A failed step's own lines, last, where a truncated record still shows them.
  for ((i = 0; i < ${#steps_failed[@]}; i += 2)); do
    echo "== failed: ${steps_failed[i]}, the end of its output"
    tail -n 60 "${steps_failed[i + 1]}"
  done
  exit "$steps_status"
}

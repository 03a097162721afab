#!/usr/bin/env bash
# CI's step machinery (.ci/steps.sh) with steps that pass, fail, hang, ignore
# SIGTERM and run beside each other, under .ci/run's own shell options and
# under weaker ones, since a slip there must not let a failure pass: each
# failure is reported with its step's name and fails the run, and each hung
# step ends at its bound, with its children. Then a run stopped by SIGTERM
# ends its running step with it.
# Usage: tests/ci-steps-test.sh CI_DIR   (the tree's .ci)
set -euo pipefail
ci=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs SCRIPT's steps under OPTIONS in DIR, in a session of its own, in the
# background; a run that the machinery never ends is ended here.
start() {
  local options=$1 script=$2 dir=$3
  setsid timeout --kill-after=5 120 bash -c "$options"$'\n'"source $script" steps "$dir" "$ci" \
    >"$dir/out" 2>&1 &
}

# Fails if any process of session SID, but for zombies, runs on after WHAT
# ended (and ends it); an ended one may stay a zombie until init reaps it.
leaves_nothing() {
  local sid=$1 what=$2 left tries
  for ((tries = 0; tries < 50; ++tries)); do
    left=$(ps -o pid=,stat=,args= -s "$sid" | awk '$2 !~ /^Z/') || true
    [[ -n $left ]] || return 0
    sleep 0.1
  done
  fail "$what left running:"$'\n'"$left"
  awk '{ print $1 }' <<<"$left" | xargs -r kill -KILL
}

own=$(grep -m1 '^set ' "$ci/run") || { echo "$ci/run sets no shell options" >&2; exit 1; }
option_sets=("$own" "set -eu" "set -e" "set +e")

# The steps, each under one set of options; each hung step notes that its
# child has started, since the run must end that child too.
cat >"$scratch/steps" <<'EOF'
cd "$1"
export STEPS_KILL_AFTER=1
# shellcheck source=/dev/null
source "$2/steps.sh"
step "passes" 30 true
step "exits 7" 30 sh -c 'echo "the failed step speaks"; exit 7'
step "hangs" 2 sh -c 'sleep 600 & echo $! >hangs.child; sleep 600'
step "ignores SIGTERM" 2 sh -c 'trap "" TERM; sleep 600 & echo $! >ignores.child; sleep 600'
step "not found" 30 ./no-such-command
step_start "beside, exits 3" 30 sh -c 'sleep 1; exit 3'
step_start "beside, hangs" 2 sh -c 'sleep 600 & echo $! >beside.child; sleep 600'
step_start "beside, passes" 30 true
step_wait "beside, passes"
step_wait "beside, hangs"
step_wait "beside, exits 3"
steps_end
echo "after steps_end"
EOF

expected_summary="passes: ok
exits 7: FAILED (exit 7)
hangs: FAILED (ended at its bound of 2 s)
ignores SIGTERM: FAILED (ended at its bound of 2 s)
not found: FAILED (exit 127)
beside, passes: ok
beside, hangs: FAILED (ended at its bound of 2 s)
beside, exits 3: FAILED (exit 3)"

# Each set of options in a directory of its own, all at once; a run that
# the machinery never ends is ended here.
pids=()
for i in "${!option_sets[@]}"; do
  mkdir "$scratch/$i"
  start "${option_sets[i]}" "$scratch/steps" "$scratch/$i"
  pids+=($!)
done
for i in "${!option_sets[@]}"; do
  rc=0 failed_before=$failures
  wait "${pids[i]}" || rc=$?
  what="under '${option_sets[i]}'"
  out=$scratch/$i/out
  ((rc == 1)) || fail "$what: the run ended with $rc, not 1"
  summary=$(sed -n '/^== summary/,/^== failed/{/^==/d;p}' "$out" | sed 's/ after [0-9]* s$//')
  [[ $summary == "$expected_summary" ]] ||
    fail "$what: the summary is"$'\n'"$summary"
  # A hung step ends at its bound, or one second later by SIGKILL.
  while read -r seconds; do
    ((seconds <= 2 + 1 + 10)) || fail "$what: a hung step ran for $seconds s"
  done < <(sed -n 's/^[^:]*hangs: .* after \([0-9]*\) s$/\1/p; s/^ignores SIGTERM: .* after \([0-9]*\) s$/\1/p' "$out")
  if ! sed -n '/^== failed: exits 7, the end of its output$/,$p' "$out" |
      grep -qx 'the failed step speaks'; then
    fail "$what: the failed step's output is not shown after the summary"
  fi
  ! grep -q 'after steps_end' "$out" || fail "$what: the script went on after steps_end"
  for child in hangs ignores beside; do
    [[ -s $scratch/$i/$child.child ]] || fail "$what: the step '$child' never started its child"
  done
  leaves_nothing "${pids[i]}" "$what, the run"
  ((failures == failed_before)) || { echo "-- its output:"; cat "$out"; }
done

# A run stopped while a step runs ends that step and its children.
mkdir "$scratch/stopped"
cat >"$scratch/stopped/steps" <<'EOF'
cd "$1"
export STEPS_KILL_AFTER=1
# shellcheck source=/dev/null
source "$2/steps.sh"
step "runs on" 600 sh -c 'sleep 600 & echo $! >child; sleep 600'
EOF
start "$own" "$scratch/stopped/steps" "$scratch/stopped"
run=$!
# The step has started once its child has.
for ((tries = 0; tries < 200; ++tries)); do
  [[ ! -s $scratch/stopped/child ]] || break
  sleep 0.1
done
kill -TERM "$run"
rc=0
wait "$run" || rc=$?
((rc == 143)) || fail "stopped by SIGTERM, the run ended with $rc, not 143"
[[ -s $scratch/stopped/child ]] || fail "the stopped run's step never started its child"
leaves_nothing "$run" "the run stopped by SIGTERM"
((failures == 0)) || cat "$scratch/stopped/out"

((failures == 0)) || exit 1
echo "ok: every failure reported, every hung step ended at its bound"

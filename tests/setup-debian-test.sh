#!/usr/bin/env bash
# scripts/setup-debian's wait for the package lock, against apt-get itself,
# with nothing fetched or installed: apt's whole tree (its lists, its cache,
# the package database it reads) is a directory of the test's own (APT_CONFIG)
# with no package sources, and dpkg-query finds nothing installed there
# (DPKG_ADMINDIR), so that every package of the build is missing and apt-get
# update is where the script meets the lock. The lock is apt's lists' lock
# file in that directory, held as apt and dpkg hold theirs (fcntl), so that
# no one else's apt-get waits for the test.
# Usage: setup-debian-test.sh SCRIPT PYTHON
set -euo pipefail
script=$1
python=$2

if ((EUID != 0)); then
  echo "SKIP: as a user the script asks for sudo, and apt-get takes no lock without root"
  exit 77
fi
command -v apt-get >/dev/null || { echo "SKIP: no apt-get"; exit 77; }

dir=$(mktemp -d)
holder=
cleanup() {
  [[ -z $holder ]] || { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null || true; }
  rm -rf "$dir"
}
trap cleanup EXIT

root=$dir/root
mkdir -p "$root"/etc/apt/{sources.list.d,preferences.d,trusted.gpg.d,apt.conf.d} \
  "$root"/var/lib/apt/lists/partial "$root"/var/cache/apt/archives/partial \
  "$root"/var/lib/dpkg/{updates,info} "$root"/var/log/apt
: >"$root/var/lib/dpkg/status"
: >"$root/etc/apt/sources.list"
# The system's configuration is read before this one: its hooks (PackageKit's,
# AppStream's after an update) are cleared, so that apt-get runs nothing else.
cat >"$dir/apt.conf" <<EOF
Dir "$root/";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
#clear DPkg::Pre-Invoke;
#clear DPkg::Post-Invoke;
#clear DPkg::Pre-Install-Pkgs;
EOF
export APT_CONFIG=$dir/apt.conf DPKG_ADMINDIR=$root/var/lib/dpkg LC_ALL=C.UTF-8
lock=$root/var/lib/apt/lists/lock

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Holds the lock until killed; its pid is in $holder once it holds it.
hold_lock() {
  "$python" -c '
import fcntl, os, signal, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("locked", flush=True)
signal.pause()' "$lock" >"$dir/holder" &
  holder=$!
  until [[ -s $dir/holder ]]; do
    kill -0 "$holder" 2>/dev/null || { echo "FAIL: the lock could not be held"; exit 1; }
    sleep 0.05
  done
}
release_lock() {
  kill "$holder"
  wait "$holder" || true
  holder=
}
# How many lines of file $1 match the extended regular expression $2.
count() { grep -Ec -- "$2" "$1" || true; }

# 1. Held past VI_LOCK_WAIT: apt's message once, no wait, then the script's
#    word on who held it, and apt-get's status.
hold_lock
rc=0
VI_LOCK_WAIT=0 "$script" build >"$dir/out1" 2>&1 || rc=$?
release_lock
((rc == 100)) || fail "held throughout: status $rc, not apt-get's 100"
(($(count "$dir/out1" '^E: Could not get lock .*/lists/lock') == 1)) ||
  fail "held throughout: apt-get's message is not there once"
(($(count "$dir/out1" 'waiting for the package lock') == 0)) ||
  fail "held throughout: waited with no time to wait"
(($(count "$dir/out1" "^$script: another process held the package lock for more than 0 s \(VI_LOCK_WAIT\); run this again when it is done$") == 1)) ||
  fail "held throughout: the script did not say once that the lock stayed held"
(($(count "$dir/out1" '^Installing: cmake ') == 1)) || fail "held throughout: no line of what is missing"

# 2. Let go while the script waits: it says how long it will wait, once for
#    each try, tries again and goes on: apt-get update runs, and install
#    finds none of the packages in the test's empty lists.
hold_lock
rc=0
VI_LOCK_WAIT=60 "$script" build >"$dir/out2" 2>&1 &
run=$!
for ((i = 0; i < 600; i++)); do
  grep -q 'waiting for the package lock' "$dir/out2" && break
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
release_lock
wait "$run" || rc=$?
((rc == 100)) || fail "let go: status $rc, not apt-get install's 100"
(($(count "$dir/out2" '^E: Could not get lock .*/lists/lock') == 1)) ||
  fail "let go: apt-get's message about the lock is not there once"
(($(count "$dir/out2" "^$script: waiting for the package lock \((5[5-9]|60) s left\)$") == 1)) ||
  fail "let go: not one line of waiting, with 55 to 60 s left"
(($(count "$dir/out2" 'held the package lock') == 0)) || fail "let go: said the lock stayed held"
# From the update's first try and its second, and from install.
(($(count "$dir/out2" '^Reading package lists') == 3)) || fail "let go: apt-get update's second try is not shown"
(($(count "$dir/out2" '^E: Unable to locate package cmake$') == 1)) ||
  fail "let go: apt-get install did not run"

if ((failures)); then
  for out in "$dir"/out1 "$dir"/out2; do
    echo "--- $out"
    cat "$out"
  done
  echo "$failures failed"
  exit 1
fi
echo "the lock wait says what it does"

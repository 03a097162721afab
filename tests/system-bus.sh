#!/usr/bin/env bash
# The simulator as a system service. A bus daemon runs with the distribution's
# own system configuration, only its socket moved to a temporary directory,
# and with our policy; the simulator runs as root the way its systemd unit
# starts it, with its control interface on, as a test rig runs it. Then an
# unprivileged user calls every function through the tool and through a C
# program, reads the properties, and fails to take the service's name, to
# write a property or to use the control interface, which root may not use
# either. With the rig's opt-in turned on, the opt-in's group may use it,
# and root still may not.
#
# Usage: system-bus.sh --unit UNIT --tool TOOL --program PROGRAM
#                      [--simulator SIMULATOR] [--policy POLICY] [--opt-in OPT_IN]
#   UNIT       the simulator's systemd unit; its ExecStart runs the simulator
#   PROGRAM    tests/consumer/every-call.c, built
#   SIMULATOR  replaces the program that ExecStart names (a build tree's)
#   POLICY     the policy file to add to the system configuration; without
#              it, the one that the configuration finds installed
#   OPT_IN     the rig's opt-in for the control interface
#              (data/com.velm.VirtualInput.Simulator.conf), turned on once the
#              shipped default has been checked, for the user's own group
# Needs root (to start the daemon, which drops to its own user, and the
# simulator as root); exits 77, skipped, otherwise.
set -euo pipefail

system_conf=/usr/share/dbus-1/system.conf
user=nobody
unit='' tool='' program='' simulator='' policy='' opt_in=''
while (($#)); do
  case $1 in
    --unit) unit=$2 ;;
    --tool) tool=$2 ;;
    --program) program=$2 ;;
    --simulator) simulator=$2 ;;
    --policy) policy=$2 ;;
    --opt-in) opt_in=$2 ;;
    *) echo "usage: $0 --unit UNIT --tool TOOL --program PROGRAM [--simulator S] [--policy P]" \
         "[--opt-in O]" >&2
       exit 2 ;;
  esac
  shift 2
done
[[ -n $unit && -n $tool && -n $program ]] || { echo "$0: --unit, --tool and --program are needed" >&2; exit 2; }

if ((EUID != 0)); then
  echo "SKIP: the system-bus test needs root: it starts a bus daemon with the system" \
    "configuration and the simulator as root, and calls as the user $user"
  exit 77
fi
if [[ -n $policy ]]; then
  for installed in /usr/share/dbus-1/system.d /etc/dbus-1/system.d; do
    if [[ -e $installed/$(basename "$policy") ]]; then
      echo "SKIP: an installed $installed/$(basename "$policy") would take part; remove the package"
      exit 77
    fi
  done
fi
# The shipped default is what this test checks first: no installed policy
# may have a rule for the control interface.
for installed in /usr/share/dbus-1/system.d/* /etc/dbus-1/system.d/*; do
  if [[ -f $installed ]] &&
    grep -q 'send_interface="com\.velm\.VirtualInput\.Simulator"' "$installed"; then
    echo "SKIP: $installed opens the simulator's control interface; this test starts from the" \
      "shipped default"
    exit 77
  fi
done
[[ -r $system_conf ]] || { echo "FAIL: no $system_conf (package dbus-system-bus-common)"; exit 1; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# What the unit says: the bus name it waits for, and the command it runs.
unit_value() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
[[ $(unit_value Type) == dbus ]] || fail "the unit's Type is '$(unit_value Type)', not dbus"
bus_name=$(unit_value BusName)
[[ -n $bus_name ]] || { echo "FAIL: the unit names no BusName"; exit 1; }
[[ -z $(unit_value User) ]] || fail "the unit runs as '$(unit_value User)'; this test runs it as root"
read -r -a exec_start <<<"$(unit_value ExecStart)"
if [[ -n $simulator ]]; then
  exec_start[0]=$simulator
fi
[[ -x ${exec_start[0]:-} ]] || { echo "FAIL: the unit's program ${exec_start[0]:-} cannot be run"; exit 1; }

dir=$(mktemp -d)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait || true
  rm -rf "$dir"
}
trap stop_all EXIT
chmod 755 "$dir"  # the unprivileged user reaches the socket through it
socket=$dir/system_bus_socket

# The system's configuration, our policy if given, and a directory of the
# test's own where the opt-in is turned on later. The policy is read from a
# copy: the daemon reads its files again as its own user when the opt-in
# reloads them, and the tree may be where only root can read.
config=$dir/system.conf
mkdir "$dir/system.d"
[[ -z $policy ]] || install -m 644 "$policy" "$dir/policy.conf"
cat >"$config" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>$system_conf</include>
  ${policy:+<include>$dir/policy.conf</include>}
  <includedir>$dir/system.d</includedir>
</busconfig>
EOF

# The daemon prints its address once it listens.
mkfifo "$dir/address"
exec {address_fd}<>"$dir/address"
dbus-daemon --config-file="$config" --address="unix:path=$socket" --nofork --nopidfile \
  --print-address="$address_fd" 2>"$dir/daemon.log" &
pids+=($!)
if ! read -r -t 30 -u "$address_fd" address; then
  echo "FAIL: the bus daemon did not start:"
  cat "$dir/daemon.log"
  exit 1
fi
exec {address_fd}>&-
export DBUS_SYSTEM_BUS_ADDRESS=$address

as_user=(setpriv --reuid="$user" --regid="$(id -gn "$user")" --init-groups --)

# A tree cloned into a private directory (root's home, say) is out of the
# user's reach: what the user runs, and the libraries it loads from there,
# are copied into the test's own directory, which every user can read.
mkdir -m 755 "$dir/bin" "$dir/lib"
reachable() {
  local file=$1 library
  if "${as_user[@]}" test -x "$file"; then
    echo "$file"
    return
  fi
  cp "$file" "$dir/bin/"
  chmod 755 "$dir/bin/$(basename "$file")"
  for library in $(ldd "$file" | sed -n 's/.* => \(\/[^ ]*\) .*/\1/p'); do
    "${as_user[@]}" test -r "$library" || cp "$library" "$dir/lib/"
  done
  echo "$dir/bin/$(basename "$file")"
}
tool=$(reachable "$tool")
program=$(reachable "$program")
exec_start[0]=$(reachable "${exec_start[0]}")
chmod -R a+rX "$dir/lib"
if [[ -n $(ls -A "$dir/lib") ]]; then
  as_user+=(env "LD_LIBRARY_PATH=$dir/lib")
fi

# Runs COMMAND as the user (expect) or as root (expect_root) and checks its
# exit status and output (PATTERN is a regular expression that standard
# output and error together must match).
# shellcheck disable=SC2034  # read through expect_as's nameref
as_root=()
expect() { expect_as as_user "$@"; }
expect_root() { expect_as as_root "$@"; }
expect_as() {
  local -n runner=$1
  local status=$2 pattern=$3 description=$4
  shift 4
  local out rc=0
  out=$("${runner[@]}" "$@" 2>&1) || rc=$?
  if ((rc != status)) || ! [[ $out =~ $pattern ]]; then
    fail "$description: exit $rc, output '$out'"
  fi
}

# Before the simulator: the name is free, and still the user may not take it.
expect 1 "AccessDenied" "the user taking the name" \
  gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.RequestName "$bus_name" 4

# As systemd starts the unit: root, a clean environment, no input; ready
# once the name is on the bus. With control on, as a rig's drop-in has it.
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DBUS_SYSTEM_BUS_ADDRESS="$address" \
  "${exec_start[@]}" --control </dev/null >"$dir/simulator.log" 2>&1 &
simulator_pid=$!
pids+=("$simulator_pid")
if ! gdbus wait --system --timeout 30 "$bus_name"; then
  echo "FAIL: the simulator did not take $bus_name as root:"
  cat "$dir/simulator.log" "$dir/daemon.log"
  exit 1
fi

# Reading the properties; the tool's port count must be the same number.
properties=$("${as_user[@]}" gdbus call --system --dest "$bus_name" --object-path /com/velm/VirtualInput \
  --method org.freedesktop.DBus.Properties.GetAll com.velm.VirtualInput 2>&1) || true
if [[ $properties =~ \'MaxPorts\':\ \<uint32\ ([0-9]+)\> ]]; then
  count=${BASH_REMATCH[1]}
else
  echo "FAIL: the user cannot read the properties: $properties"
  exit 1
fi
expect 0 "interface com\.velm\.VirtualInput\.Port \{" "the user introspecting a port" \
  gdbus introspect --system --dest "$bus_name" --object-path /com/velm/VirtualInput/Port/0

if ! tool_count=$(bash "$(dirname "$0")/every-command.sh" "$tool" "${as_user[@]}"); then
  fail "the tool's commands as the user $user"
elif [[ $tool_count != "$count" ]]; then
  fail "the tool counts $tool_count ports, the property says $count"
fi
expect 0 "" "$(basename "$program")" "$program"

# What the policy keeps closed, with the simulator holding the name.
expect 1 "AccessDenied" "the user writing a property" \
  gdbus call --system --dest "$bus_name" --object-path /com/velm/VirtualInput \
  --method org.freedesktop.DBus.Properties.Set com.velm.VirtualInput MaxPorts "<uint32 1>"
expect 1 "AccessDenied" "the user starting a simulator of their own" \
  env -i DBUS_SYSTEM_BUS_ADDRESS="$address" "${exec_start[@]}"

# The control interface is there, and the shipped policy keeps it closed to
# every caller, root included.
control_path=/com/velm/VirtualInput/Simulator
control=(gdbus call --system --dest "$bus_name" --object-path "$control_path" --method)
ci=com.velm.VirtualInput.Simulator
expect 0 "interface $ci \{" "the user introspecting the control interface" \
  gdbus introspect --system --dest "$bus_name" --object-path "$control_path"
for method in "SetFault 3 no-reply" "SetMaxPorts 1" Reset TakeRecord "IsActive 0"; do
  read -r -a call <<<"$ci.$method"
  expect 1 "AccessDenied" "the user calling $method" "${control[@]}" "${call[@]}"
  expect_root 1 "AccessDenied" "root calling $method" "${control[@]}" "${call[@]}"
done

if [[ -n $opt_in ]]; then
  # The opt-in turned on as docs/system-bus.md shows, for the user's own
  # group in place of the one that it names.
  group=$(id -gn "$user")
  sed "s/group=\"virtual-input-control\"/group=\"$group\"/" "$opt_in" >"$dir/system.d/opt-in.conf"
  grep -q "group=\"$group\"" "$dir/system.d/opt-in.conf" ||
    fail "the opt-in names no group virtual-input-control"
  gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ReloadConfig >/dev/null
  expect 0 "" "the group taking the record" "${control[@]}" "$ci.TakeRecord"
  expect 0 "^\(\)$" "the group setting a fault" "${control[@]}" "$ci.SetFault" 3 error=com.velm.Test.Rig
  expect 5 "com\.velm\.Test\.Rig" "the tool meeting the group's fault" "$tool" activate 3
  expect 0 "'/com/velm/VirtualInput/Port/3', 'Activate', uint32 0, 'error', <'com\.velm\.Test\.Rig'>" \
    "the group reading the record" "${control[@]}" "$ci.TakeRecord"
  expect 0 "^\(false,\)$" "the group asking whether port 3 is active" "${control[@]}" "$ci.IsActive" 3
  expect 0 "^\(\)$" "the group resetting the simulator" "${control[@]}" "$ci.Reset"
  expect 0 "" "the tool after the reset" "$tool" activate 3
  expect_root 1 "AccessDenied" "root, not in the group, calling the control interface" \
    "${control[@]}" "$ci.IsActive" 0
fi

rc=0
kill -TERM "$simulator_pid"
wait "$simulator_pid" || rc=$?
pids=("${pids[@]/$simulator_pid}")
((rc == 0)) || fail "the simulator exited $rc after SIGTERM"

if ((failures)); then
  echo "--- simulator"
  cat "$dir/simulator.log"
  echo "--- bus daemon"
  cat "$dir/daemon.log"
  echo "$failures failed"
  exit 1
fi
echo "system bus: the simulator served every user as root; the user could not take the name;" \
  "no one could use the control interface${opt_in:+ but, with the opt-in, the group $group}"

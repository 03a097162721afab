#!/bin/sh
# A short session at the device's shell with virtual-input. Run it against
# the simulator, whose log lines then come out between the commands:
#   virtual-input-simulator --private -- examples/shell-session.sh
# virtual-input is taken from PATH.

# Shows a command, runs it, and shows its exit status.
run() {
  printf '\n$ %s\n' "$*"
  "$@"
  printf '(exit status %d)\n' "$?"
}

run virtual-input ports
run virtual-input activate 2
run virtual-input activate 3 --duration 300
echo "... waiting half a second: the service ends port 3's activation by itself"
sleep 0.5
run virtual-input deactivate 2      # it was active: true
run virtual-input deactivate 2      # it was not: false, exit status 1
run virtual-input deactivate 3      # its timed activation has ended: false
run virtual-input activate 99       # a port the service does not have: exit status 5
run virtual-input activate three    # refused before anything is sent: exit status 2
run virtual-input activate 3 --duration -5
exit 0

#!/usr/bin/env bash
# The bash completion of virtual-input, as installed: the installed script
# asks the installed tool (its --complete) what to offer at each point of a
# command line. It offers the commands and the options exactly as the
# tool's own help lists them, the port numbers from the service, and
# nothing, within the completion's time, from a bus that does not answer.
# Runs against the service that DBUS_SYSTEM_BUS_ADDRESS leads to, such as
# the simulator's with its 8 ports:
#   virtual-input-simulator --private -- completion-test.sh COMPLETION-FILE TOOL [EMULATOR...]
set -uo pipefail
completion=$1
shift
# The tool by its path: the wrapper below, named virtual-input, comes first
# on PATH, and a tool given by that bare name would find the wrapper itself.
if ! tool_path=$(command -v "$1"); then
  echo "FAIL: no tool '$1'"
  exit 1
fi
tool=("${@:2}" "$tool_path")  # the tool, through the emulator if any
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
  echo "FAIL: $bash_completion is missing (package bash-completion)"
  exit 1
fi
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=tools/cli/virtual-input.bash-completion
source "$completion"
# Outside a real completion bash refuses compopt; it only says "no space after".
compopt() { :; }
failures=0

# Joins lines into one, sorted, words separated by single spaces.
joined() { sort -u | paste -sd' ' -; }

# The completion runs the tool by the name it completes: on PATH, as the tool.
files=$(mktemp -d)
daemon=
cleanup() {
  rm -rf "$files"
  if [[ -n $daemon ]]; then
    kill -CONT "$daemon"
    kill "$daemon"
  fi
}
trap cleanup EXIT
mkdir "$files/bin" "$files/cwd"
printf '#!/bin/sh\nexec %s "$@"\n' "$(printf '%q ' "${tool[@]}")" >"$files/bin/virtual-input"
chmod +x "$files/bin/virtual-input"
PATH=$files/bin:$PATH
if ! count=$(virtual-input ports) || [[ $count != 8 ]]; then
  echo "FAIL: no service with 8 ports at '${DBUS_SYSTEM_BUS_ADDRESS-}' (run under the simulator)"
  exit 1
fi

# Completes LINE (the cursor at its end) and prints the offers, sorted, on one line.
offers() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _virtual_input virtual-input "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | joined
}

# The long options in a help text's option lines, with "=" when they take a value.
help_options() {
  sed -nE 's/^ +(-[[:alnum:]], )?(--[[:alnum:]-]+)(=?).*/\2\3/p' | joined
}

# The tool's commands, from the "Commands:" part of its help.
commands=$("${tool[@]}" --help | sed -n '/^Commands:/,/^$/p' | sed -nE 's/^ +([a-z][a-z-]*).*/\1/p' |
  joined)
if [[ -z $commands ]]; then
  echo "FAIL: the tool's help lists no commands"
  failures=$((failures + 1))
fi

# Each place's options as the tool's help lists them.
declare -A tool_options
for place in - $commands; do
  if [[ $place == - ]]; then
    tool_options[$place]=$("${tool[@]}" --help | help_options)
  else
    tool_options[$place]=$("${tool[@]}" "$place" --help | help_options)
  fi
  if [[ -z ${tool_options[$place]} ]]; then
    echo "FAIL: the tool's help lists no options ${place/#-/before the command}"
    failures=$((failures + 1))
  fi
done
# After a command the tool does not know: what every command takes.
tool_options[any]=$(for place in $commands; do tr ' ' '\n' <<<"${tool_options[$place]}"; done |
  sort | uniq -c | awk -v n="$(wc -w <<<"$commands")" '$1 == n { print $2 }' | joined)

# The command line typed so far | what completion offers; "@PLACE" stands
# for the tool's options at PLACE that begin with the word being completed.
cases='
virtual-input |activate deactivate ports wait
virtual-input |@commands
virtual-input de|deactivate
virtual-input -|@-
virtual-input --|@-
virtual-input --version |activate deactivate ports wait
virtual-input ports |
virtual-input ports -|@ports
virtual-input activate |0 1 2 3 4 5 6 7
virtual-input activate -|@activate
virtual-input activate --d|--duration=
virtual-input activate 3 --|@activate
virtual-input activate --duration |
virtual-input activate -d |
virtual-input activate --duration=|
virtual-input activate --duration 500 |0 1 2 3 4 5 6 7
virtual-input activate --duration 500 -|@activate
virtual-input activate -d 500 3 -|@activate
virtual-input activate -- -3 -|@activate
virtual-input deactivate -|@deactivate
virtual-input deactivate 3 --|@deactivate
virtual-input blink -|@any
virtual-input --timeout 5 |activate deactivate ports wait
virtual-input --timeout 5 activate -|@activate
virtual-input ports --timeout |
virtual-input --batch |first.batch second.batch
virtual-input --batch=s|second.batch
virtual-input --batch - --k|--keep-going
virtual-input --duration 5 activate -|@activate
virtual-input --json |activate deactivate ports wait
virtual-input -q w|wait
virtual-input wait -|@wait
virtual-input wait |
virtual-input deactivate 1|1
virtual-input -q activate |0 1 2 3 4 5 6 7
virtual-input --timeout 5 deactivate |0 1 2 3 4 5 6 7
virtual-input activate --duration 5 |0 1 2 3 4 5 6 7
virtual-input activate -d5 |0 1 2 3 4 5 6 7
virtual-input activate -- |0 1 2 3 4 5 6 7
virtual-input activate 3 |
virtual-input deactivate 3 --json |
virtual-input ports |
'
# File names complete in a directory that holds two.
touch "$files/cwd/first.batch" "$files/cwd/second.batch"
cd "$files/cwd" || exit 1
# The service answers at once, but under an emulator on a loaded machine the
# tool may start slowly: here the completion waits long enough for it.
_virtual_input_port_timeout=30
while IFS='|' read -r line expected; do
  [[ -n $line ]] || continue
  if [[ $expected == @commands ]]; then
    expected=$commands
  elif [[ $expected == @* ]]; then
    word=${line##* }
    expected=$(tr ' ' '\n' <<<"${tool_options[${expected#@}]}" | grep -e "^$word" | joined)
  fi
  got=$(offers "$line")
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$line<TAB>' offers '$got', not '$expected'"
    failures=$((failures + 1))
  fi
done <<<"$cases"

# A bus daemon that is stopped: the connection is made and its authentication
# never answered. The completion offers nothing once its own time has run
# out, and ends: it would hang were the wait unbounded, which the watchdog
# ends, failing the test.
_virtual_input_port_timeout=1
daemon_lines=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) || {
  echo "FAIL: cannot start a bus daemon"
  exit 1
}
daemon=$(sed -n 2p <<<"$daemon_lines")
kill -STOP "$daemon"
(DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 1p <<<"$daemon_lines") offers "virtual-input activate " \
  >"$files/offers") &
completing=$!
# A watchdog that ends with the completion, and leaves nothing behind.
(timeout 120 tail -s 0.05 --pid="$completing" -f /dev/null || kill -KILL "$completing") \
  >/dev/null 2>&1 &
watchdog=$!
wait "$completing"
ended=$?
wait "$watchdog"
if ((ended != 0)) || [[ $(<"$files/offers") != "" ]]; then
  echo "FAIL: against a stopped bus daemon, 'virtual-input activate <TAB>' ended with $ended" \
    "and offered '$(cat "$files/offers")'"
  failures=$((failures + 1))
fi

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "the completion offers what the tool takes"

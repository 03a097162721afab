#!/usr/bin/env bash
# The bash completion of virtual-input: what it offers at each point of a
# command line, and that it knows the tool's commands and options exactly as
# the tool's own help lists them, so that a new option without its
# completion line fails here.
# Usage: completion-test.sh COMPLETION-FILE TOOL [EMULATOR...]
set -uo pipefail
completion=$1
shift
tool=("${@:2}" "$1")  # the tool, through the emulator if any
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
  echo "FAIL: $bash_completion is missing (package bash-completion)"
  exit 1
fi
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$completion"
# Outside a real completion bash refuses compopt; it only says "no space after".
compopt() { :; }
failures=0

# Joins lines into one, sorted, words separated by single spaces.
joined() { sort -u | paste -sd' ' -; }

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
expected=$(tr ' ' '\n' <<<"$_virtual_input_commands" | joined)
if [[ -z $commands || $commands != "$expected" ]]; then
  echo "FAIL: the tool's commands are '$commands', the completion's '$expected'"
  failures=$((failures + 1))
fi

# Each place's options as the tool's help lists them, and as the completion
# knows them. --help works after every command, as the tool's help says,
# though a command's own help does not list it.
declare -A tool_options
for place in - $commands; do
  if [[ $place == - ]]; then
    tool_options[$place]=$("${tool[@]}" --help | help_options)
  else
    tool_options[$place]=$({ "${tool[@]}" "$place" --help | help_options | tr ' ' '\n'
      echo --help; } | joined)
  fi
  from_completion=$(_virtual_input_offered "$place" | joined)
  if [[ -z ${tool_options[$place]} || ${tool_options[$place]} != "$from_completion" ]]; then
    echo "FAIL: options ${place/#-/before the command}: the tool's help lists" \
      "'${tool_options[$place]}', the completion offers '$from_completion'"
    failures=$((failures + 1))
  fi
done
# After a command the tool does not know: what every command takes.
tool_options[any]=$(for place in $commands; do tr ' ' '\n' <<<"${tool_options[$place]}"; done |
  sort | uniq -c | awk -v n="$(wc -w <<<"$commands")" '$1 == n { print $2 }' | joined)

# The command line typed so far | what completion offers; "@PLACE" stands
# for the tool's options at PLACE that begin with the word being completed.
cases='
virtual-input |activate deactivate ports
virtual-input de|deactivate
virtual-input -|@-
virtual-input --|@-
virtual-input --version |activate deactivate ports
virtual-input ports |
virtual-input ports -|@ports
virtual-input activate |
virtual-input activate -|@activate
virtual-input activate --d|--duration=
virtual-input activate 3 --|@activate
virtual-input activate --duration |
virtual-input activate -d |
virtual-input activate --duration=|
virtual-input activate --duration 500 |
virtual-input activate --duration 500 -|@activate
virtual-input activate -d 500 3 -|@activate
virtual-input activate -- -3 -|@activate
virtual-input deactivate -|@deactivate
virtual-input deactivate 3 --|@deactivate
virtual-input blink -|@any
virtual-input --timeout 5 |activate deactivate ports
virtual-input --timeout 5 activate -|@activate
virtual-input ports --timeout |
virtual-input --batch |first.batch second.batch
virtual-input --batch=s|second.batch
virtual-input --batch - --k|--keep-going
virtual-input --duration 5 activate -|@activate
'
# File names complete in a directory that holds two.
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/first.batch" "$files/second.batch"
cd "$files" || exit 1
while IFS='|' read -r line expected; do
  [[ -n $line ]] || continue
  if [[ $expected == @* ]]; then
    word=${line##* }
    expected=$(tr ' ' '\n' <<<"${tool_options[${expected#@}]}" | grep -e "^$word" | joined)
  fi
  got=$(offers "$line")
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$line<TAB>' offers '$got', not '$expected'"
    failures=$((failures + 1))
  fi
done <<<"$cases"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "the completion offers what the tool takes"

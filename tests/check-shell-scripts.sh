#!/usr/bin/env bash
# Runs shellcheck over every shell script of the tree: those that a shebang names
# sh or bash, those named *.sh, and the bash completion; any finding fails.
# Build trees and the packages' staging directories are not the tree's own.
# Usage: tests/check-shell-scripts.sh SOURCE_DIR [SHELLCHECK]
set -euo pipefail
cd "$1"
shellcheck=${2:-shellcheck}

scripts=() completions=()
while IFS= read -r -d '' file; do
  case $file in
    *.bash-completion) completions+=("$file") ;;
    *.sh) scripts+=("$file") ;;
    *) if head -n1 "$file" | grep -Eq '^#!.*[/ ](ba|da)?sh( |$)'; then scripts+=("$file"); fi ;;
  esac
done < <(find . -type d \( -name .git -o -name 'build*' -o -name 'obj-*' \
  -o \( -path './debian/*' ! -path ./debian/tests ! -path ./debian/source \) \) -prune \
  -o -type f -print0 | sort -z)

((${#scripts[@]})) || { echo "no shell scripts found in $PWD" >&2; exit 1; }
printf 'checking %s\n' "${scripts[@]}" "${completions[@]}"
"$shellcheck" --external-sources "${scripts[@]}"
# Bash sources the completion, which therefore names no shell of its own.
((${#completions[@]} == 0)) || "$shellcheck" --shell=bash "${completions[@]}"

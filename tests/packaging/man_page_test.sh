#!/usr/bin/env bash
# A desk program's manual page against the program:
#
#   man_page_test.sh PAGE COMMAND...
#
# The page formats without a warning and, at 80 columns, no line is wider;
# its version is what --version prints; every option of --help and of each
# subcommand's --help is on it, every subcommand in its synopsis, and it
# has a section on the exit status.
set -euo pipefail
page=$1
shift
export LC_ALL=C.UTF-8
failures=()

text=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$page.warnings")
[ ! -s "$page.warnings" ] || failures+=("formatting warns: $(cat "$page.warnings")")
rm -f -- "$page.warnings"
while IFS= read -r line; do
  [ "${#line}" -le 80 ] || failures+=("a line of ${#line} columns: $line")
done <<<"$text"

version=$("$@" --version)
header=$(grep -m1 '^\.TH ' "$page")
[[ $header == *"\"$version\""* ]] || failures+=("the page's header '$header' has not '$version'")
grep -q '^EXIT STATUS$' <<<"$text" || failures+=("no EXIT STATUS section")

help=$("$@" --help)
commands=$(awk '/^Subcommands:/ {on = 1; next} on && /^$/ {exit} on && /^  [a-z]/ {print $1}' <<<"$help")
synopsis=$(sed -n '/^SYNOPSIS$/,/^[A-Z]/p' <<<"$text")
program=$(basename "${@: -1}")
for command in $commands; do
  grep -qE "^ +$program $command( |$)" <<<"$synopsis" || failures+=("subcommand $command not in the synopsis")
  help+=$'\n'$("$@" "$command" --help)
done
# The options: every name on a line of an option list ("  -o,--output FILE").
options=$(grep -E '^ {2,}-' <<<"$help" | grep -oE '(^|[ ,])--?[A-Za-z][-A-Za-z0-9]*' | tr -d ' ,' | sort -u)
[ -n "$options" ] || failures+=("no option found in the help")
for option in $options; do
  grep -qE -- "(^|[^-A-Za-z0-9])$option([^-A-Za-z0-9]|$)" <<<"$text" || failures+=("option $option not on the page")
done

if [ ${#failures[@]} -gt 0 ]; then
  for failure in "${failures[@]}"; do echo "$page: $failure" >&2; done
  exit 1
fi
echo "$page: $(wc -w <<<"$options") options, subcommands: ${commands:-none}; fits 80 columns"

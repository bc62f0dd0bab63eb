#!/usr/bin/env bash
# Writes the manual page of a desk program with help2man from the program's
# own --help and --version, and each of its subcommands' --help, so that a
# page has the options and the version of the program it describes. The
# build runs it on the program it built (under the cross emulator, if any).
#
#   man_page.sh OUTPUT NAME SEE_ALSO CHANGELOG COMMAND...
#
# NAME is the page's one-line description, SEE_ALSO its last section's first
# line, CHANGELOG gives the date (that of its newest entry, so the same
# programs give the same pages), COMMAND runs the program.
set -euo pipefail
output=$1 name=$2 see_also=$3 changelog=$4
shift 4
program=$(basename "${@: -1}")
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
export SOURCE_DATE_EPOCH LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

roff_text() {  # plain text as roff text lines
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"
}

# help2man reads help laid out for a terminal, with two rules of its own: a
# second usage line begins with "or:", and an option's text is two spaces
# or more from its name. So: every usage line after the first becomes an
# "or:" line; an option whose name fills its column gets its second space;
# the formatter's notes on which options exclude or need which go (the
# text says so); a text that begins with an option moves to a line of its
# own; an example continued on a second line becomes one line, and each
# example a paragraph. The "Exit status:" paragraph becomes a section.
cat >"$work/help.sed" <<SED
/^Usage:/,/^\$/s/^ +($program )/  or:  \1/
s/ (Excludes|Needs): --[a-z-]+( --[a-z-]+)*//
s/^(  -[-a-zA-Z0-9,]+( [A-Z][A-Z_]*)?) ([a-z(])/\1  \3/
s/^(  -[-a-zA-Z0-9,]+( [A-Z][A-Z_]*)?)  +(--)/\1\n                         \3/
/^Examples:/,/^\$/{
  :join
  /\\\\\$/{ N; s/ *\\\\\n +/ /; b join; }
  /^  [a-z]/{ x; /./{ x; s/^/\n/; b; }; s/.*/first/; x; }
}
SED
"$@" --help >"$work/top.txt"
# Subcommands: the names listed under "Subcommands:" (with their text),
# each with its arguments and options under a heading of its own; its usage
# joins the synopsis; its help option is the program's.
commands=$(awk '/^Subcommands:/ {on = 1; next} on && /^$/ {exit} on && /^  [a-z]/ {print $1}' "$work/top.txt")
: >"$work/usages.txt"
: >"$work/commands.txt"
for command in $commands; do
  "$@" "$command" --help >"$work/command.txt"
  sed -n "s/^Usage: $command /  or:  $program $command /p" "$work/command.txt" >>"$work/usages.txt"
  {
    echo
    echo "Command $command:"
    awk '/^[A-Za-z]+:$/ {on = 1; next} on && /^  / && !/^  -h,--help / {print}' "$work/command.txt"
  } >>"$work/commands.txt"
done
# The top-level help, the commands' usages after its usage line, the
# commands' sections before its examples (or at its end), without the exit
# status, which becomes a section of its own.
awk -v usages="$work/usages.txt" -v commands="$work/commands.txt" '
  function cat(file,   line) { while ((getline line < file) > 0) print line; close(file) }
  /^Exit status:/ { skip = 1 }
  skip && /^$/ { skip = 0; next }
  skip { next }
  /^Examples:/ && !done { cat(commands); print ""; done = 1 }
  { print }
  /^Usage:/ { cat(usages) }
  END { if (!done) cat(commands) }
' "$work/top.txt" | sed -E -f "$work/help.sed" >"$work/help.txt"
{
  echo "[EXIT STATUS]"
  awk '/^Exit status:/ {on = 1; sub(/^Exit status: */, "")} on && /^$/ {exit} on {print}' "$work/top.txt" |
    roff_text
  echo "[SEE ALSO]"
  echo "$see_also" | roff_text
} >"$work/sections.h2m"
grep -q . <(sed -n '/^\[EXIT STATUS\]/,/^\[SEE ALSO\]/p' "$work/sections.h2m" | sed '1d;$d') ||
  { echo "$program --help says nothing under \"Exit status:\"" >&2; exit 1; }

cat >"$work/$program" <<WRAPPER
#!/usr/bin/env bash
if [ "\$1" = --help ]; then exec cat "$work/help.txt"; fi
exec $(printf '%q ' "$@") "\$@"
WRAPPER
chmod +x "$work/$program"
help2man --no-info --section=1 --name="$name" --include="$work/sections.h2m" \
  --output="$work/page.1" "$work/$program"
mv "$work/page.1" "$output"

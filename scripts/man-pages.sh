#!/usr/bin/env bash
# Writes the manual pages of the three programs to docs/man/ with help2man,
# from the programs' --help and --version in a native build directory, or
# with --check compares them with what is there (the test command does).
# The pages are kept in the tree so that a cross build, which cannot run its
# programs, installs the same pages. The date is that of the newest
# debian/changelog entry, so the same programs give the same pages.
#
#   scripts/man-pages.sh [--check] [BUILD_DIR]     (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
if [ "${1:-}" = --check ]; then check=true; shift; fi
build=${1:-build}

SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
export SOURCE_DATE_EPOCH LC_ALL=C.UTF-8
declare -A name_of=(
  [meltrix7c-host]="host runner for the meltrix7c_1 device plug-in"
  [meltrix7c-fieldsim]="Modbus TCP field-unit simulator for meltrix7c"
  [meltrix7c-history]="check, export and import history files of meltrix7c-host"
)
declare -A path_of=(
  [meltrix7c-host]=tools/host-runner/meltrix7c-host
  [meltrix7c-fieldsim]=tools/fieldsim/meltrix7c-fieldsim
  [meltrix7c-history]=tools/history/meltrix7c-history
)
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
status=0
for program in "${!name_of[@]}"; do
  binary=$build/${path_of[$program]}
  [ -x "$binary" ] || { echo "$binary is missing: build first" >&2; exit 1; }
  # help2man names the page after the file it runs and takes a second usage
  # line only when it begins with "or:". The help text is laid out for a
  # terminal: an option whose name fills its column is followed by one space
  # where help2man needs two, the formatter notes which options exclude
  # which (the text says so), a text that begins with an option must start
  # on a line of its own, and an example continued on a second line
  # must be one line, each example a paragraph of its own.
  cat >"$work/$program" <<WRAPPER
#!/bin/sh
if [ "\$1" = --help ]; then
  "$(realpath "$binary")" --help | sed -E -f "$work/help.sed"
else
  exec "$(realpath "$binary")" "\$@"
fi
WRAPPER
  chmod +x "$work/$program"
  cat >"$work/help.sed" <<SED
2,3s/^ +($program )/  or:  \1/
s/ (Excludes|Needs): --[a-z-]+( --[a-z-]+)*//
s/^(  -[-a-zA-Z0-9,]+( [A-Z][A-Z_]*)?) ([a-z(])/\1  \3/
s/^(  -[-a-zA-Z0-9,]+( [A-Z][A-Z_]*)?)  +(--)/\1\n                         \3/
/^Examples:/,/^\$/{
  :join
  /\\\\\$/{ N; s/ *\\\\\n +/ /; b join; }
  /^  [a-z]/{ x; /./{ x; s/^/\n/; b; }; s/.*/first/; x; }
}
SED
  # SEE ALSO: the other two programs and the reference.
  {
    echo "[SEE ALSO]"
    others=()
    for other in meltrix7c-host meltrix7c-fieldsim meltrix7c-history; do
      [ "$other" = "$program" ] || others+=("$other(1)")
    done
    echo "${others[0]}, ${others[1]}."
    echo "The reference is in /usr/share/doc/meltrix7c-doc/ (package meltrix7c-doc), README.md first."
  } >"$work/see-also.h2m"
  includes=(--include="$work/see-also.h2m")
  if [ "$program" = meltrix7c-history ]; then
    # help2man reads the top level's help only: add each command's own.
    for command in check export; do
      { echo "[${command^^} OPTIONS]"; echo .nf; "$work/$program" "$command" --help | sed 's/\\/\\e/g'; echo .fi; } \
        >"$work/$command.h2m"
      includes+=(--include="$work/$command.h2m")
    done
  fi
  help2man --no-info --section=1 --name="${name_of[$program]}" "${includes[@]}" \
    --output="$work/$program.1" "$work/$program"
  if $check; then
    diff -u "docs/man/$program.1" "$work/$program.1" ||
      { echo "docs/man/$program.1 is out of date: run scripts/man-pages.sh" >&2; status=1; }
  else
    cp "$work/$program.1" "docs/man/$program.1"
  fi
done
exit $status

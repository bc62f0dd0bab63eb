#!/usr/bin/env bash
# cmake/Version.cmake on changelogs whose newest entry names each kind of
# version: the library version X.Y.Z and the whole version it takes, or
# the configure error for a version it must refuse.
#
#   version_test.sh VERSION_CMAKE
set -euo pipefail
version_cmake=$1
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/cmake" "$work/debian"
cp "$version_cmake" "$work/cmake/"
printf 'include(%s)\nmessage("${MELTRIX_VERSION} ${MELTRIX_PACKAGE_VERSION}")\n' \
  "$work/cmake/Version.cmake" >"$work/print.cmake"
# entry version | expected "X.Y.Z whole", or "refused"
cases="1.1.0|1.1.0 1.1.0
1.1.0-1|1.1.0 1.1.0-1
1.1.0+fleet1|1.1.0 1.1.0+fleet1
1.1.0~rc1|1.1.0 1.1.0~rc1
2.10.3+fleet1~2|2.10.3 2.10.3+fleet1~2
1.1|refused
1.1.0.1|refused
1.1.0 rc|refused
v1.1.0|refused"
failures=0
while IFS='|' read -r version expected; do
  printf 'meltrix7c (%s) unstable; urgency=medium\n\n  * Entry.\n' "$version" >"$work/debian/changelog"
  if got=$(cmake -P "$work/print.cmake" 2>&1); then :; else got=refused; fi
  [ "$got" = "$expected" ] || { echo "FAIL: '$version' gives '$got', not '$expected'" >&2; failures=$((failures + 1)); }
done <<<"$cases"
[ "$failures" -eq 0 ] && echo "every changelog version is read or refused as it should be"

#!/usr/bin/env bash
# What the plug-in file asks of the unit it is loaded on, printed, and checked
# against the platform floor the README documents:
#   - it exports exactly one unmangled entry point, get_providers;
#   - it does not link the host stand-in: host symbols come from the host;
#   - it needs no GLIBC_ or GLIBCXX_ version above the floor;
#   - it uses the C++11 string ABI, which the host must be built with;
#   - a 32-bit ARM file is ARMv7-A code with the hard-float ABI (armhf).
#
#   check_plugin_floor.sh PLUGIN GLIBC_FLOOR GLIBCXX_FLOOR
# Only readelf, which reads the files of every target.
set -euo pipefail
plugin=$1 glibc_floor=$2 glibcxx_floor=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Weak and unique symbols are exported as much as global ones.
exports=$(readelf --dyn-syms --wide "$plugin" | awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" {print $8}')
[ "$exports" = get_providers ] || fail "exports, expected only get_providers: $(echo $exports)"

needed=$(readelf --dynamic --wide "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "NEEDED: $(echo $needed)"
[[ $needed != *host-standin* ]] || fail "the plug-in links the host stand-in"

versions=$(readelf --version-info --wide "$plugin" | awk '$2 == "Name:" {print $3}')
highest() {  # PREFIX: the highest version of that prefix the file requires
  local list
  list=$(printf '%s\n' $versions | sed -n "s/^$1_\([0-9.]*\)\$/\1/p" | sort -V)
  printf '%s\n' "${list##*$'\n'}"
}
above() { [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" != "$2" ]; }
glibc=$(highest GLIBC) glibcxx=$(highest GLIBCXX)
echo "highest required: GLIBC_${glibc:-none} (floor ${glibc_floor})," \
     "GLIBCXX_${glibcxx:-none} (floor ${glibcxx_floor})"
if [ -n "$glibc" ] && above "$glibc" "$glibc_floor"; then
  fail "GLIBC_$glibc is above the floor GLIBC_$glibc_floor"
fi
if [ -n "$glibcxx" ] && above "$glibcxx" "$glibcxx_floor"; then
  fail "GLIBCXX_$glibcxx is above the floor GLIBCXX_$glibcxx_floor"
fi

undefined=$(readelf --dyn-syms --wide "$plugin" | awk '$7 == "UND" {print $8}')
[[ $undefined == *_ZNSt7__cxx1112basic_string* ]] || fail "not built with the C++11 string ABI"
echo "string ABI: C++11"
header=$(readelf --file-header --wide "$plugin")
machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
echo "machine: $machine"
if [ "$machine" = ARM ]; then
  attributes=$(readelf --arch-specific --wide "$plugin")
  cpu=$(sed -n 's/^ *Tag_CPU_arch: *//p' <<<"$attributes")
  profile=$(sed -n 's/^ *Tag_CPU_arch_profile: *//p' <<<"$attributes")
  echo "ARM: $cpu $profile, $(sed -n 's/^ *Flags: *//p' <<<"$header")"
  [[ $header == *"hard-float ABI"* ]] || fail "not the hard-float ABI"
  [ "$cpu" = v7 ] && [ "$profile" = Application ] || fail "not ARMv7-A code: $cpu $profile"
fi
exit $failed

#!/usr/bin/env bash
# Makes the build's Debian packages, installs each into a temporary root (the
# machine stays as it was), runs the installed host runner's demo from there,
# builds a device plug-in against the installed development package and
# installs the example device type's component.
#
#   install_test.sh BUILD_DIR TINY_PLUGIN_SOURCE TOOLCHAIN_FILE|"" [EMULATOR...]
set -euo pipefail
build_dir=$1 tiny_source=$2 toolchain=$3
shift 3
emulator=("$@")  # empty in a native build

work=$(mktemp -d "${TMPDIR:-/tmp}/meltrix-packages-XXXXXX")
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
root=$work/root
for package in plugin tools dev; do
  debs=("$work"/debs/meltrix7c-"$package"_*.deb)
  [ -f "${debs[0]}" ] || fail "no meltrix7c-$package package"
  echo "== ${debs[0]##*/}"
  dpkg-deb --field "${debs[0]}" Depends
  dpkg-deb --contents "${debs[0]}"
  dpkg-deb --extract "${debs[0]}" "$root"
done

# The plug-in package holds the plug-in alone, stripped, with the libraries
# it needs among its dependencies.
plugin_deb=("$work"/debs/meltrix7c-plugin_*.deb)
files=$(dpkg-deb --contents "${plugin_deb[0]}" | awk '$1 !~ /^d/ {print $6}')
[ "$files" = ./usr/lib/meltrix7c/meltrix7c_1.so ] || fail "plug-in package holds: $files"
sections=$(readelf --section-headers --wide "$root/usr/lib/meltrix7c/meltrix7c_1.so")
[[ $sections != *.symtab* && $sections != *.debug_* ]] || fail "the plug-in is not stripped"
depends=$(dpkg-deb --field "${plugin_deb[0]}" Depends)
for library in libc6 libstdc++6 libmodbus5 libjsoncpp25; do
  [[ $depends == *"$library "* ]] || fail "plug-in package does not depend on $library: $depends"
done
tools_deb=("$work"/debs/meltrix7c-tools_*.deb)
[[ $(dpkg-deb --field "${tools_deb[0]}" Depends) == *"meltrix7c-plugin (="* ]] ||
  fail "the tools package does not depend on the plug-in package"
# Only the host's own libraries belong in the platform's library directory.
found=$(find "$root" -name 'libmeltrix7c-host-standin.so*' -printf '%P\n')
[ "$found" = usr/lib/meltrix7c-tools/libmeltrix7c-host-standin.so ] ||
  fail "stand-in host library at: $found"

# The installed runner finds the installed plug-in and stand-in by itself.
echo "== installed meltrix7c-host --demo"
"${emulator[@]}" "$root/usr/bin/meltrix7c-host" --demo >"$work/demo.out" 2>&1 ||
  { cat "$work/demo.out"; fail "the installed demo"; }
tail -n 2 "$work/demo.out"
summary=$(grep -F 'summary:' "$work/demo.out" || true)
[[ $summary == *" 0 failed"* ]] || fail "the demo's summary: $summary"

"${emulator[@]}" "$root/usr/bin/meltrix7c-history" --help >"$work/history.out" 2>&1 ||
  { cat "$work/history.out"; fail "the installed history tool"; }
"${emulator[@]}" "$root/usr/bin/meltrix7c-fieldsim" --help >"$work/fieldsim.out" 2>&1 ||
  { cat "$work/fieldsim.out"; fail "the installed simulator"; }

echo "== a plug-in built against the installed development package"
configure=(-S "$tiny_source" -B "$work/tiny" -DCMAKE_BUILD_TYPE=Release
           -Dmeltrix7c_DIR="$root/usr/share/cmake/meltrix7c")
[ -n "$toolchain" ] && configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
{ cmake "${configure[@]}" && cmake --build "$work/tiny"; } >"$work/tiny.log" 2>&1 ||
  { cat "$work/tiny.log"; fail "building against the installed package"; }
# Every symbol it defines that is not local is exported: weak and unique
# ones count as much as global ones.
exports=$(readelf --dyn-syms --wide "$work/tiny/tiny_plugin.so" |
          awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" {print $8}')
echo "the tiny plug-in's exports: $(echo $exports)"
[ "$exports" = get_providers ] || fail "the tiny plug-in exports: $(echo $exports)"

# Each device type installs as its own component.
echo "== the example device type's component"
cmake --install "$build_dir" --component example_meter --prefix "$work/example" \
  >"$work/example.log" 2>&1 || { cat "$work/example.log"; fail "installing example_meter"; }
installed=$(cd "$work/example" && find . -type f | sort | tr '\n' ' ')
echo "$installed"
[ "$installed" = "./lib/meltrix7c/example_meter.so ./share/meltrix7c/examples/example_meter/config.json ./share/meltrix7c/examples/example_meter/ini/7001.ini " ] ||
  fail "the example_meter component holds: $installed"
echo "packages install, run and build as expected"

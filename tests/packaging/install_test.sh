#!/usr/bin/env bash
# Checks the Debian packages that scripts/packages.sh built, one directory
# per architecture, the first being the build machine's own:
#
#   install_test.sh DEB_ROOT TINY_PLUGIN_SOURCE ARCH...
#
# For every architecture: what each package holds and depends on, the
# version stamped into the plug-in file, the installed programs (run under
# qemu-user for a foreign architecture) with their --version and the demo
# run from an unpacked root, and a device plug-in built out of tree against
# the unpacked development package with a plain toolchain: it exports
# get_providers alone and, on 32-bit ARM, calls the 64-bit time functions;
# the same for the three-file type pv-inverter/ through CMake and through
# pkg-config; no packaged file carries the build directory. The recipes of
# docs/adding-a-device-type.md and docs/packaging.md are built (natively).
# Then, with dpkg on a database of its own in a temporary root (the machine
# stays as it was): the build machine's packages and the development
# package of every other architecture install side by side, the programs
# run from there, the autopkgtest scripts of debian/tests run on them and
# each fails with a file of its package emptied or removed, and purging them
# leaves nothing behind.
set -euo pipefail
deb_root=$(realpath "$1") tiny_source=$(realpath "$2")
shift 2
arches=("$@")
native=${arches[0]}
here=$(cd "$(dirname "$0")" && pwd)
version=$(dpkg-parsechangelog -l "$here/../../debian/changelog" -S Version)

work=$(mktemp -d "${TMPDIR:-/tmp}/meltrix-packages-XXXXXX")
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb_of() {  # PACKAGE ARCH
  local deb=$deb_root/$2/$1_${version}_$2.deb
  [ -f "$deb" ] || deb=$deb_root/$2/$1_${version}_all.deb
  [ -f "$deb" ] || fail "no package $1 $version for $2 in $deb_root/$2"
  echo "$deb"
}
files_of() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | sort; }
qemu_for() {  # ARCH: the emulator that runs its programs, nothing when native
  case $1 in
    "$native") ;;
    armhf) echo qemu-arm ;;
    arm64) echo qemu-aarch64 ;;
    *) fail "no emulator known for $1" ;;
  esac
}
triplet_of() { dpkg-architecture -a "$1" -qDEB_HOST_MULTIARCH 2>/dev/null; }

check_programs() {  # ROOT ARCH: the installed programs run from ROOT
  local root=$1 arch=$2 emulator program out
  emulator=$(qemu_for "$arch")
  for program in meltrix7c-host meltrix7c-fieldsim meltrix7c-history; do
    out=$($emulator "$root/usr/bin/$program" --version) || fail "$program --version ($arch)"
    [ "$out" = "$program $version" ] || fail "$program --version ($arch) printed: $out"
    # The manual page, made from the same program in the package build.
    zcat "$root/usr/share/man/man1/$program.1.gz" | grep -q "^\.TH .* \"$program $version\"" ||
      fail "the manual page of $program ($arch) does not name version $version"
  done
  $emulator "$root/usr/bin/meltrix7c-host" --demo --rounds 3 --interval 100 >"$work/demo.out" 2>&1 ||
    { cat "$work/demo.out"; fail "the installed demo ($arch)"; }
  grep -q 'summary: 3 rounds, 3 published, 0 failed' "$work/demo.out" ||
    { cat "$work/demo.out"; fail "the installed demo's summary ($arch)"; }
  echo "== the installed programs ($arch) and their manual pages say version $version; the demo runs"
}

check_packages() {  # ARCH
  local arch=$1 triplet plugin tools dev files depends root
  triplet=$(triplet_of "$arch")
  plugin=$(deb_of meltrix7c-plugin "$arch")
  tools=$(deb_of meltrix7c-tools "$arch")
  dev=$(deb_of meltrix7c-dev "$arch")
  for deb in "$plugin" "$tools" "$dev"; do
    echo "== ${deb##*/}: $(dpkg-deb --field "$deb" Depends)"
  done
  deb_of meltrix7c-plugin-dbgsym "$arch" >/dev/null
  deb_of meltrix7c-tools-dbgsym "$arch" >/dev/null

  files=$(files_of "$plugin" | grep -v '^./usr/share/doc/')
  [ "$files" = "./usr/lib/$triplet/meltrix7c/meltrix7c_1.so" ] ||
    fail "the plug-in package ($arch) holds: $files"
  # Each device type is a package of its own: the example's file, its
  # configurations, signal file and default register map.
  files=$(files_of "$(deb_of meltrix7c-plugin-example-meter "$arch")" | grep -v '^./usr/share/doc/')
  [ "$files" = "./usr/lib/$triplet/meltrix7c/example_meter.so
./usr/share/meltrix7c/examples/example_meter/config-mode5.json
./usr/share/meltrix7c/examples/example_meter/config.json
./usr/share/meltrix7c/examples/example_meter/ini/7001.ini
./usr/share/meltrix7c/examples/example_meter/ini/example_meter-register-map.ini" ] ||
    fail "the example_meter package ($arch) holds: $files"
  depends=$(dpkg-deb --field "$plugin" Depends)
  for library in libc6 libstdc++6 libjsoncpp25 'libmodbus5 (>= 3.1)'; do
    [[ $depends == *"$library"* ]] || fail "the plug-in package ($arch) lacks $library: $depends"
  done
  [[ $(dpkg-deb --field "$tools" Depends) == *"meltrix7c-plugin (= $version)"* ]] ||
    fail "the tools package ($arch) does not depend on the plug-in package of its version"
  [ "$(dpkg-deb --field "$dev" Multi-Arch)" = same ] || fail "the -dev package is not Multi-Arch: same"

  root=$work/root-$arch
  for deb in "$plugin" "$tools" "$dev"; do dpkg-deb --extract "$deb" "$root"; done
  local so=$root/usr/lib/$triplet/meltrix7c/meltrix7c_1.so
  [[ $(readelf --section-headers --wide "$so") != *.debug_* ]] || fail "the plug-in is not stripped"
  grep -qx "meltrix7c_1 $version" <<<"$(strings "$so")" || fail "the plug-in file carries no version $version"
  # Only the host's own libraries belong in the platform's library directory.
  files=$(cd "$root" && find . -name 'libmeltrix7c-host-standin.so*')
  [ "$files" = "./usr/lib/$triplet/meltrix7c-tools/libmeltrix7c-host-standin.so.1" ] ||
    fail "the stand-in host library ($arch) is at: $files"
  [ "$arch" = "$native" ] || check_programs "$root" "$arch"
  check_tiny_plugin "$root" "$arch" "$triplet"
}

check_tiny_plugin() {  # ROOT ARCH TRIPLET
  local root=$1 arch=$2 triplet=$3 build=$work/tiny-$2 configure symbols exports
  # The package config finds the target's libraries without being told
  # which pkg-config to use, also where the triplet has none
  # (MELTRIX_CROSS_PKG_CONFIG=none, for a cross build of this one); the
  # other plug-in's build takes the triplet's.
  # The plain toolchain: what a cross build on Debian passes and no more,
  # nothing of this tree's toolchain files.
  configure=(-S "$tiny_source" -B "$build" -DCMAKE_BUILD_TYPE=Release
             -Dmeltrix7c_DIR="$root/usr/lib/$triplet/cmake/meltrix7c")
  if [ "$arch" != "$native" ]; then
    configure+=(-DCMAKE_SYSTEM_NAME=Linux
                -DCMAKE_SYSTEM_PROCESSOR="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)"
                -DCMAKE_CXX_COMPILER="$triplet-g++"
                -DMELTRIX_CROSS_PKG_CONFIG=none)
  fi
  { cmake "${configure[@]}" && cmake --build "$build"; } >"$work/tiny.log" 2>&1 ||
    { cat "$work/tiny.log"; fail "building a plug-in against the installed -dev ($arch)"; }
  if [ "$arch" != "$native" ]; then
    local linked
    linked=$(grep -ohE '[^ ]*lib(jsoncpp|modbus)\.so[^ ]*' "$build/CMakeFiles/tiny_plugin.dir/link.txt" | sort -u)
    [ "$(grep -c "^/usr/lib/$triplet/" <<<"$linked")" -eq 2 ] ||
      fail "the tiny plug-in ($arch) links: $(echo $linked)"
  fi
  local readelf=readelf
  command -v "$triplet-readelf" >/dev/null && readelf=$triplet-readelf
  # Weak and unique symbols are exported as much as global ones.
  exports=$($readelf --dyn-syms --wide "$build/tiny_plugin.so" |
            awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" {print $8}')
  [ "$exports" = get_providers ] || fail "the tiny plug-in ($arch) exports: $(echo $exports)"
  if [ "$(dpkg-architecture -a "$arch" -qDEB_HOST_ARCH_BITS 2>/dev/null)" = 32 ]; then
    symbols=$($readelf --dyn-syms --wide "$build/tiny_plugin.so" | awk '$7 == "UND" {print $8}')
    for call in __time64 __localtime64_r; do
      grep -q "^$call@" <<<"$symbols" || fail "the tiny plug-in ($arch) does not call $call"
    done
    ! grep -qE '^(time|localtime_r)@' <<<"$symbols" ||
      fail "the tiny plug-in ($arch) calls the 32-bit time functions"
  fi
  echo "== a plug-in built against meltrix7c-dev:$arch exports get_providers alone"
  check_pv_inverter "$root" "$arch" "$triplet"
}

exports_of() {  # READELF FILE
  $1 --dyn-syms --wide "$2" | awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" {print $8}'
}

check_pv_inverter() {  # ROOT ARCH TRIPLET: the three-file type, through CMake and pkg-config
  local root=$1 arch=$2 triplet=$3 build=$work/pv-$2 configure cxx=g++ pkg_config=pkg-config
  local readelf=readelf source=$here/pv-inverter
  configure=(-S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release
             -Dmeltrix7c_DIR="$root/usr/lib/$triplet/cmake/meltrix7c")
  if [ "$arch" != "$native" ]; then
    cxx=$triplet-g++ pkg_config=$triplet-pkg-config readelf=$triplet-readelf
    configure+=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_CXX_COMPILER="$cxx"
                -DCMAKE_SYSTEM_PROCESSOR="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)")
  else
    configure+=(-DMELTRIX_KIT_HOST="$root/usr/bin/meltrix7c-host"
                -DMELTRIX_KIT_FIELDSIM="$root/usr/bin/meltrix7c-fieldsim")
  fi
  { cmake "${configure[@]}" && cmake --build "$build"; } >"$work/pv.log" 2>&1 ||
    { cat "$work/pv.log"; fail "building pv-inverter with CMake against meltrix7c-dev:$arch"; }
  [ "$(exports_of "$readelf" "$build/pv_inverter.so")" = get_providers ] ||
    fail "pv-inverter built with CMake ($arch) exports: $(exports_of "$readelf" "$build/pv_inverter.so" | tr '\n' ' ')"
  "$here/unpacked_pc.sh" "$root" "$triplet" "$work/pkgconfig-$arch" || fail "the package config ($arch)"
  # shellcheck disable=SC2046  # pkg-config's words are flags
  (cd "$source" && PKG_CONFIG_PATH=$work/pkgconfig-$arch &&
    export PKG_CONFIG_PATH && "$cxx" -std=c++17 -O2 -fPIC -fvisibility=hidden -fvisibility-inlines-hidden -I.. \
      entry.cpp $($pkg_config --cflags meltrix7c) $($pkg_config --variable=plugin_ldflags meltrix7c) \
      $($pkg_config --libs meltrix7c) -o "$build/pv_inverter_pc.so") >"$work/pv.log" 2>&1 ||
    { cat "$work/pv.log"; fail "building pv-inverter with pkg-config against meltrix7c-dev:$arch"; }
  [ "$(exports_of "$readelf" "$build/pv_inverter_pc.so")" = get_providers ] ||
    fail "pv-inverter built with pkg-config ($arch) exports: $(exports_of "$readelf" "$build/pv_inverter_pc.so" | tr '\n' ' ')"
  if [ "$arch" = "$native" ]; then
    (cd "$build" && ctest --output-on-failure) >"$work/pv.log" 2>&1 ||
      { cat "$work/pv.log"; fail "pv-inverter against the installed device kit"; }
    echo "== pv-inverter passes the installed device kit against the installed simulator"
  fi
  echo "== pv-inverter builds against meltrix7c-dev:$arch with CMake and pkg-config, exports get_providers alone"
}

check_build_paths() {  # ARCH: no packaged file (debug files included) names the build directory
  local arch=$1 dir=$work/contents-$1 hits package
  local build_dir=$deb_root/$arch/meltrix7c
  for package in "$deb_root/$arch"/*.deb "$deb_root/$arch"/*.ddeb; do
    [ -f "$package" ] || continue
    dpkg-deb --extract "$package" "$dir"
  done
  hits=$(grep -rlF -- "$build_dir" "$dir" || true)
  [ -z "$hits" ] || fail "packaged files ($arch) carry the build directory $build_dir: $hits"
  echo "== no packaged file ($arch) names the build directory"
}

for arch in "${arches[@]}"; do check_packages "$arch"; check_build_paths "$arch"; done

echo "== install with dpkg into a temporary root"
root=$work/dpkg-root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$root" --force-not-root --force-depends --no-triggers)
for arch in "${arches[@]:1}"; do "${dpkg_root[@]}" --add-architecture "$arch"; done
set=("$(deb_of meltrix7c-plugin "$native")" "$(deb_of meltrix7c-plugin-example-meter "$native")"
     "$(deb_of meltrix7c-tools "$native")" "$(deb_of meltrix7c-dev "$native")"
     "$(deb_of meltrix7c-doc "$native")")
for arch in "${arches[@]:1}"; do set+=("$(deb_of meltrix7c-dev "$arch")"); done
# dpkg refuses a file that two packages hold unless they are instances of
# one Multi-Arch: same package with the same contents.
"${dpkg_root[@]}" --install "${set[@]}" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "installing the packages side by side"; }
"${dpkg_root[@]}" --list 'meltrix7c-*' | awk '/^ii/ {print "   " $2, $3, $4}'
check_programs "$root" "$native"
# The autopkgtest scripts, on the packages installed in the temporary root.
autopkgtest() {  # TEST: its status; its output in $work/autopkgtest.log
  (cd "$here/../.." && MELTRIX_ROOT=$root AUTOPKGTEST_TMP=$(mktemp -d "$work/autopkgtest-XXXXXX") \
    sh "debian/tests/$1") >"$work/autopkgtest.log" 2>&1
}
tests=$(sed -n 's/^Tests: //p' "$here/../../debian/tests/control")
for test in $tests; do
  autopkgtest "$test" || { cat "$work/autopkgtest.log"; fail "autopkgtest $test"; }
  echo "== autopkgtest $test: $(tail -n 1 "$work/autopkgtest.log")"
done
# Each of them fails on its package made empty or broken: a file of the
# package emptied or removed, the test run, the file put back.
triplet=$(triplet_of "$native")
mutations="installed-demo|usr/lib/$triplet/meltrix7c/meltrix7c_1.so|empty|the installed demo failed
example-meter|usr/lib/$triplet/meltrix7c/example_meter.so|empty|example_meter did not publish
tools-version|usr/share/man/man1/meltrix7c-history.1.gz|remove|does not name meltrix7c-history
out-of-tree-type|usr/include/meltrix7c/values/map_file.h|remove|the installed headers differ
doc-links|usr/share/doc/meltrix7c-doc/docs/register-map.md|remove|dead links in the installed reference"
for test in $tests; do
  grep -q "^$test|" <<<"$mutations" || fail "autopkgtest $test has no mutation that it must catch"
done
while IFS='|' read -r test file change expected; do
  cp -a "$root/$file" "$work/mutated"
  if [ "$change" = empty ]; then : >"$root/$file"; else rm -- "$root/$file"; fi
  status=0
  autopkgtest "$test" || status=$?
  mv -- "$work/mutated" "$root/$file"
  [ "$status" -ne 0 ] || { cat "$work/autopkgtest.log"; fail "autopkgtest $test passes with $file ($change)"; }
  grep -qF "$expected" "$work/autopkgtest.log" ||
    { cat "$work/autopkgtest.log"; fail "autopkgtest $test failed, but not for $file"; }
  echo "== autopkgtest $test fails with $file: $change"
done <<<"$mutations"
"$here/doc_recipes.sh" "$root" "$here/../../docs/adding-a-device-type.md" "$here/../../docs/packaging.md" ||
  fail "the documented recipes"
"${dpkg_root[@]}" --purge meltrix7c-tools meltrix7c-plugin meltrix7c-plugin-example-meter meltrix7c-doc \
  $(printf 'meltrix7c-dev:%s ' "${arches[@]}") >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "purging the packages"; }
left=$(cd "$root" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path ./var/lib -not -path ./var)
[ -z "$left" ] || fail "purging left: $left"
echo "packages install side by side, run, build plug-ins and purge as expected"

#!/usr/bin/env bash
# Cross-builds the plug-in, the host stand-in and the tests for the
# supervision unit (32-bit ARM Linux, hard-float: Debian armhf) into
# build-armhf/, and runs the tests there under qemu user-mode emulation.
#
#   scripts/build-arm.sh              core tests, then the whole suite
#   scripts/build-arm.sh --core-only  only the core tests
#
# As root it installs what is missing: the armhf architecture in dpkg, the
# cross compiler, qemu and the armhf development packages. Safe to rerun.
# Not part of scripts/test.sh: the cross build is a command of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

triplet=arm-linux-gnueabihf
arch=armhf
build_dir=build-armhf
toolchain=cmake/toolchains/armhf-linux-gnueabihf.cmake
tools=${MELTRIX_ARM_TOOLS:-ON}
core_only=0
case "${1:-}" in
  "") ;;
  --core-only) core_only=1 ;;
  *) echo "usage: $0 [--core-only]" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
available() {  # a candidate version exists in the configured archives
  apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [^(]'
}

# --- what the cross build needs -------------------------------------------
host_packages=(cmake pkg-config file binutils python3 "g++-${triplet}")
target_packages=(libmodbus-dev libjsoncpp-dev libboost-dev libgtest-dev libgmock-dev)

missing=()
for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${target_packages[@]}"; do installed "$p:$arch" || missing+=("$p:$arch"); done
# Either qemu package gives qemu-arm (qemu-user) or qemu-arm-static.
if ! command -v qemu-arm >/dev/null 2>&1 && ! command -v qemu-arm-static >/dev/null 2>&1; then
  missing+=(qemu-user)
fi
need_arch=0
if [ "$(dpkg --print-architecture)" != "$arch" ] &&
   ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  need_arch=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_arch -eq 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    sudo=()
  elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "missing, and no root rights to install: ${missing[*]}" \
         "$([ $need_arch -eq 1 ] && echo "(and dpkg architecture $arch)")" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ $need_arch -eq 1 ]; then
    echo "== adding the dpkg architecture $arch"
    "${sudo[@]}" dpkg --add-architecture "$arch"
  fi
  "${sudo[@]}" apt-get update -qq
  to_install=()
  for p in "${missing[@]}"; do
    if available "$p"; then
      to_install+=("$p")
    elif [ "$p" = qemu-user ] && available qemu-user-static; then
      to_install+=(qemu-user-static)
    else
      echo "no installable candidate for $p in the configured archives" >&2
      exit 1
    fi
  done
  echo "== installing: ${to_install[*]}"
  # The armhf C library must match the build machine's version exactly, so
  # apt may also bring the machine's own libc6 to the same point release.
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${to_install[@]}"
fi

# --- configure and build --------------------------------------------------
# A cache made without the cross toolchain cannot be switched over: start
# that directory afresh (it holds nothing but this build).
if [ -f "$build_dir/CMakeCache.txt" ] &&
   ! grep -q "^CMAKE_TOOLCHAIN_FILE:[A-Z]*=.*/${toolchain##*/}\$" "$build_dir/CMakeCache.txt"; then
  echo "== $build_dir was not configured for $triplet: starting it afresh"
  rm -rf -- "${build_dir:?}"
fi

echo "== configuring $build_dir (tools: $tools)"
cmake -S . -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMELTRIX_SANITIZE= \
  -DMELTRIX_BUILD_TESTS=ON \
  -DMELTRIX_BUILD_TOOLS="$tools" >/dev/null

echo "== building the plug-in, the host stand-in and the core tests"
cmake --build "$build_dir" -j "$jobs" \
  --target meltrix7c_1 host_standin core_test plugin_loading_test

failed=()
if [ $core_only -eq 0 ]; then
  echo "== building everything else"
  cmake --build "$build_dir" -j "$jobs" || failed+=("the full build")
fi

plugin=$build_dir/plugin/meltrix7c_1.so
echo "== $plugin"
file "$plugin"
readelf -d "$plugin"
# The device runs hard-float EABI5 code: anything else is the wrong build.
readelf -h "$plugin" | grep -q 'Machine: *ARM$' || { echo "not an ARM file" >&2; exit 1; }
readelf -h "$plugin" | grep -q 'hard-float ABI' || { echo "not hard-float" >&2; exit 1; }

# --- tests under emulation ------------------------------------------------
# The core tests are the cases of core_test and plugin_loading_test and the
# plugin_exports check, picked from CTest's own list by the program they run.
core_regex=$(ctest --test-dir "$build_dir" --show-only=json-v1 | python3 -c '
import json, os, re, sys
programs = {"core_test", "plugin_loading_test"}
names = [t["name"] for t in json.load(sys.stdin)["tests"]
         if t["name"] == "plugin_exports"
         or programs & {os.path.basename(part) for part in t.get("command", [])}]
print("^(" + "|".join(re.escape(n) for n in names) + ")$" if names else "")
')
if [ -z "$core_regex" ]; then
  echo "no core tests registered in $build_dir" >&2
  exit 1
fi

echo "== core tests under emulation"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -R "$core_regex" ||
  failed+=("core tests")

if [ $core_only -eq 0 ]; then
  # A test program that starts another target program by its path (the
  # simulator's command-line tests) needs the kernel to run ARM files, which
  # only a binfmt_misc handler for qemu gives; without one exec fails with
  # 127 under emulation, so those tests are left out here.
  exclude=()
  if ! grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-arm &&
     ! ctest --test-dir "$build_dir" -N -R '^Program\.' | grep -q 'Total Tests: 0$'; then
    echo "== note: no binfmt_misc handler for ARM: leaving out the tests that" \
         "start the simulator program by its path (Program.*)"
    exclude=(-E '^Program\.')
  fi
  echo "== whole suite under emulation"
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "${exclude[@]}" ||
    failed+=("whole suite")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
echo "== armhf build and tests under emulation: all passed"

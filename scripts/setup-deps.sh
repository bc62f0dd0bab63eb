#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when any is
# missing, and prints nothing when all are there. Needs root (or sudo) only
# when something has to be installed.
#
#   scripts/setup-deps.sh                 the build machine's own build
#   scripts/setup-deps.sh armhf arm64     and the cross builds for these
#                                         Debian architectures (qemu-user runs
#                                         their tests)
set -euo pipefail

# Programs of the build machine (python3 runs bench/many_units.py), the
# package tools (debhelper, lintian, help2man), the format and lint
# programs, and gnuplot, which draws the rehearsal's picture, with librsvg's
# rsvg-convert and libxml2's xmllint, which render and check it in the tests;
# the chart library the runner's live page serves, and Chromium, which the
# page's test runs headless, with a font for the shipped signal file's
# Chinese alarm texts in its screenshot.
tools=(build-essential cmake file binutils dpkg-dev time python3 debhelper lintian
       help2man clang-format clang-tidy gnuplot-nox librsvg2-bin libxml2-utils
       libjs-chart.js chromium fonts-wqy-microhei)
# Header-only, one package for every architecture.
headers=(libcli11-dev)
# Libraries the code links, installed for each architecture built, and
# pkgconf, whose <triplet>-pkg-config a cross package build calls.
libraries=(libmodbus-dev libjsoncpp-dev libboost-dev libboost-date-time-dev libgtest-dev pkgconf)
# Only the build machine's own build runs the benchmarks.
native_only=(libbenchmark-dev)

declare -A triplet_of=([armhf]=arm-linux-gnueabihf [arm64]=aarch64-linux-gnu)

# A library installed for several architectures is named with its own: the
# bare name would stand for every installed one at once.
native=$(dpkg --print-architecture)
wanted=("${tools[@]}" "${headers[@]}" "${native_only[@]}")
for p in "${libraries[@]}"; do wanted+=("$p:$native"); done
foreign=()
[ $# -gt 0 ] && wanted+=(qemu-user)
for arch in "$@"; do
  triplet=${triplet_of[$arch]:-}
  if [ -z "$triplet" ]; then
    echo "unknown architecture '$arch' (known: ${!triplet_of[*]})" >&2
    exit 2
  fi
  foreign+=("$arch")
  wanted+=("g++-$triplet")
  for p in "${libraries[@]}"; do wanted+=("$p:$arch"); done
done

# The whole status is read into a variable before it is matched: a reader
# that stops at the first match would kill the writer of a pipe with SIGPIPE,
# which pipefail turns into a failure.
is_installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) || return 1
  [ "$status" = installed ]
}

missing=()
for p in "${wanted[@]}"; do is_installed "$p" || missing+=("$p"); done
known_arches=" $native $(dpkg --print-foreign-architectures | tr '\n' ' ') "
new_arches=()
for arch in "${foreign[@]}"; do
  [[ $known_arches == *" $arch "* ]] || new_arches+=("$arch")
done
[ ${#missing[@]} -eq 0 ] && [ ${#new_arches[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "missing packages and no root rights: ${missing[*]} ${new_arches[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
for arch in "${new_arches[@]}"; do
  echo "adding the dpkg architecture $arch"
  "${sudo[@]}" dpkg --add-architecture "$arch"
done
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
# A foreign C library must be of the build machine's exact version, so apt may
# also bring the machine's own libc6 to the same point release.
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null

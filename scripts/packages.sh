#!/usr/bin/env bash
# Builds the Debian packages of this tree with dpkg-buildpackage, for the
# build machine's architecture or cross for another one:
#
#   scripts/packages.sh                 native: builds and passes the test suite
#   scripts/packages.sh armhf|arm64     cross, with the nocheck profile (the
#                                       suite runs under qemu in build-<arch>/)
#
# The tree (without .git and what .gitignore leaves out) is copied to
# build-deb/<arch>/meltrix7c/ and built there, so the packages (.deb, .ddeb,
# .changes) land in build-deb/<arch>/ and the working tree stays clean.
# MELTRIX_JOBS sets the parallel jobs; MELTRIX_CMAKE_ARGS goes to CMake
# (debian/rules).
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(dpkg --print-architecture)
arch=${1:-$native}
jobs=${MELTRIX_JOBS:-$(nproc 2>/dev/null || echo 2)}

out=build-deb/$arch
rm -rf -- "$out"
mkdir -p "$out/meltrix7c"
# The tree as it is, without version control data and what .gitignore
# leaves out (build directories): no git needed, so an unpacked source
# package builds the same way.
# tar reads .gitignore's unanchored patterns itself; its anchored ones
# become excludes from the top, those of directories ("/build*/") their
# contents (an empty directory comes along, harmless).
excludes=()
while IFS= read -r pattern; do
  [[ $pattern == /* ]] || continue
  if [[ $pattern == */ ]]; then excludes+=("--exclude=.${pattern}*"); else excludes+=("--exclude=.$pattern"); fi
done < <([ ! -f .gitignore ] || grep -vE '^(#|$)' .gitignore)
# The top-level entries are named one by one, leaving out the ignored ones,
# so that build directories that other steps make meanwhile (a change of
# "." itself) do not fail the copy.
shopt -s dotglob nullglob
entries=()
for entry in *; do
  # Version control data and the tree's own build places stay out even
  # where no .gitignore says so (an unpacked source package has none).
  case $entry in .git | build* | obj-*) continue ;; esac
  ignored=false
  while IFS= read -r pattern; do
    [[ $pattern == /* ]] || continue
    # shellcheck disable=SC2053  # the pattern is a glob
    if [[ $pattern == */ ]]; then [[ -d $entry && "/$entry/" == $pattern ]] && ignored=true
    else [[ "/$entry" == $pattern ]] && ignored=true; fi
  done < <([ ! -f .gitignore ] || grep -vE '^(#|$)' .gitignore)
  $ignored || entries+=("./$entry")
done
shopt -u dotglob nullglob
tar --create --file=- --exclude-vcs --exclude-vcs-ignores "${excludes[@]}" "${entries[@]}" |
  tar --extract --file=- --directory="$out/meltrix7c"

build=(dpkg-buildpackage -us -uc)
options="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs"
if [ "$arch" = "$native" ]; then
  build+=(-b)
else
  build+=(-B -a "$arch" -Pcross,nocheck)  # the native build makes the "all" package
  options+=" nocheck"
fi
echo "== packages for $arch (${build[*]})"
start=$SECONDS
(cd "$out/meltrix7c" && DEB_BUILD_OPTIONS="$options" "${build[@]}") >"$out/build.log" 2>&1 ||
  { tail -n 60 "$out/build.log"; echo "== dpkg-buildpackage failed: $out/build.log" >&2; exit 1; }
echo "== $out: $(cd "$out" && ls -- *.deb *.ddeb 2>/dev/null | tr '\n' ' ')($((SECONDS - start)) s)"

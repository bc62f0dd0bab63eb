#!/usr/bin/env bash
# Builds the recipes of the given reference pages against the packages
# installed in ROOT, as a reader following the pages would:
#
#   doc_recipes.sh ROOT PAGE...
#
# A fenced block whose info string names a file after its language
# ("```cpp acme-rtu/entry.cpp") is that file of the reader's project; a block
# marked "```sh recipe" is run there, in page order, once every file is
# written. pkg-config and CMake see ROOT as the installed system: pkg-config
# (any triplet's) reads the .pc files of ROOT's same triplet, CMake searches
# ROOT/usr, and ROOT/usr/bin comes first on the path.
set -euo pipefail
root=$(realpath "$1")
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/meltrix-recipes-XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/project" "$work/bin"

# Every file first, then the recipes: the pages may show a recipe before the
# file it builds.
recipes=()
for page in "$@"; do
  awk -v out="$work/project" -v page="${page##*/}" -v list="$work/recipes" '
    /^ *```/ && !inside {
      inside = 1; indent = index($0, "`") - 1
      split(substr($0, indent + 4), info, " ")
      file = ""; recipe = 0
      if (info[1] == "sh" && info[2] == "recipe") { recipe = 1; n++; file = list "/" page "-" n ".sh" }
      else if (info[2] != "") file = out "/" info[2]
      if (file != "") { system("mkdir -p \"$(dirname \"" file "\")\""); printf "" > file }
      next
    }
    /^ *```/ && inside { inside = 0; if (file != "") close(file); file = ""; next }
    inside && file != "" { print substr($0, indent + 1) >> file }
  ' "$page"
done
[ -d "$work/recipes" ] || { echo "no recipe in $*" >&2; exit 1; }
mapfile -t recipes < <(cd "$work/recipes" && ls | sort -t- -k1,1 -s)

# pkg-config of every triplet on ROOT's files of that triplet.
for real in /usr/bin/pkg-config /usr/bin/*-linux-gnu*-pkg-config; do
  [ -x "$real" ] || continue
  name=${real##*/} triplet=${name%-pkg-config}
  [ "$name" = pkg-config ] && triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  [ ! -f "$root/usr/lib/$triplet/pkgconfig/meltrix7c.pc" ] ||
    "$(dirname "$0")/unpacked_pc.sh" "$root" "$triplet" "$work/pkgconfig-$triplet"
  printf '#!/bin/sh\nPKG_CONFIG_PATH=%s exec %s "$@"\n' "$work/pkgconfig-$triplet" "$real" \
    >"$work/bin/$name"
  chmod +x "$work/bin/$name"
done

status=0
for recipe in "${recipes[@]}"; do
  echo "== recipe $recipe: $(grep -m1 -v '^#' "$work/recipes/$recipe")"
  (cd "$work/project" && PATH=$work/bin:$root/usr/bin:$PATH CMAKE_PREFIX_PATH=$root/usr \
    bash -euo pipefail "$work/recipes/$recipe") >"$work/recipe.log" 2>&1 ||
    { cat "$work/recipe.log"; echo "FAIL: recipe $recipe" >&2; status=1; }
done
# Whatever plug-in file they made exports get_providers alone.
while IFS= read -r plugin; do
  exports=$(readelf --dyn-syms --wide "$plugin" |
            awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" {print $8}')
  [ "$exports" = get_providers ] ||
    { echo "FAIL: ${plugin#"$work"/project/} exports: $(echo $exports)" >&2; status=1; }
  echo "== ${plugin#"$work"/project/}: $(readelf --file-header "$plugin" | sed -n 's/ *Machine: *//p'), exports get_providers alone"
done < <(find "$work/project" -name '*.so' -not -path '*/CMakeFiles/*' | sort)
[ "$status" -eq 0 ] && echo "== every documented recipe builds"
exit $status

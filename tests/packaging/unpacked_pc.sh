#!/bin/sh
# The package config of a development package unpacked into ROOT instead of
# installed: meltrix7c.pc names the installation's own paths (prefix=/usr),
# so a copy with the prefix moved into ROOT goes into DIR, for
# PKG_CONFIG_PATH. Fails when the file's prefix is not /usr.
#
#   unpacked_pc.sh ROOT TRIPLET DIR
set -eu
root=$1 triplet=$2 dir=$3
pc=$root/usr/lib/$triplet/pkgconfig/meltrix7c.pc
grep -qx 'prefix=/usr' "$pc" || { echo "$pc names no prefix /usr: $(grep '^prefix=' "$pc")" >&2; exit 1; }
mkdir -p "$dir"
sed "s|^prefix=/usr\$|prefix=$root/usr|" "$pc" >"$dir/meltrix7c.pc"

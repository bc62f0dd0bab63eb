#!/usr/bin/env bash
# The plug-in file exports exactly one unmangled entry point and does not
# depend on the host stand-in: host symbols come from the loading process.
set -euo pipefail
plugin=$1
exports=$(nm -D --defined-only "$plugin" | awk '{print $3}')
if [ "$exports" != "get_providers" ]; then
  echo "exported symbols: expected only get_providers, found:"; echo "$exports"; exit 1
fi
if readelf -d "$plugin" | grep NEEDED | grep -q host-standin; then
  echo "the plug-in must not link the host stand-in"; readelf -d "$plugin" | grep NEEDED; exit 1
fi
echo "exports and dependencies as the host expects"

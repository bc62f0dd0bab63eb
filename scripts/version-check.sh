#!/usr/bin/env bash
# The version is that of the newest debian/changelog entry; a release is the
# commit tagged vX.Y.Z whose changelog names X.Y.Z, or X.Y.Z with a Debian
# revision or a local suffix (X.Y.Z-1, X.Y.Z+fleet1) when an integrator
# rebuilds it. Fails when the commit checked out carries a release tag of
# another version (a pre-release X.Y.Z~rc1 is another version), or when the
# newest release tag it descends from is newer than the changelog. Without
# git or tags there is nothing to compare.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
git rev-parse --git-dir >/dev/null 2>&1 || { echo "version $version (no git repository)"; exit 0; }
if tag=$(git describe --tags --exact-match --match 'v[0-9]*' HEAD 2>/dev/null); then
  release=$version
  [[ $version =~ ^([0-9]+\.[0-9]+\.[0-9]+)[-+] ]] && release=${BASH_REMATCH[1]}
  [ "$tag" = "v$release" ] ||
    { echo "the commit is tagged $tag but debian/changelog names $version" >&2; exit 1; }
fi
if last=$(git describe --tags --abbrev=0 --match 'v[0-9]*' HEAD 2>/dev/null); then
  dpkg --compare-versions "$version" ge "${last#v}" ||
    { echo "debian/changelog names $version, older than the release tag $last" >&2; exit 1; }
fi
echo "version $version (release tag: ${tag:-none on this commit}; newest reachable: ${last:-none})"

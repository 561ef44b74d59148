#!/usr/bin/env bash
# Builds one commit (default HEAD) twice from scratch, in two folders of different names and
# depths, packs both targets in each and fails unless the archives are byte for byte the
# same. Only committed files take part. The folders stay in build/reproducible for a look.
#   bash scripts/check-reproducible.sh [COMMIT]
set -euo pipefail
cd "$(dirname "$0")/.."
# A checkout that belongs to another user (git's "dubious ownership") is still the one to
# build: git is told so for the commands of this script only.
git() { command git -c safe.directory="$(pwd -P)" "$@"; }
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
root=$PWD/build/reproducible
jobs=${JOBS:-$(nproc)}
# The archives' file times: the commit's, as the packaging would take them from git.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH
start=$(date +%s)
rm -rf "$root"
folders=("$root/first/src" "$root/second/other/fltfits-src")
for folder in "${folders[@]}"; do
  mkdir -p "$folder"
  git archive "$commit" | tar -x -C "$folder"
  for preset in linux-i386 win32; do
    (cd "$folder" &&
     cmake --preset "$preset" >/dev/null &&
     cmake --build --preset "$preset" -j "$jobs" --target fltfits quorril quorril-fits >/dev/null &&
     cpack --preset "$preset" >/dev/null)
  done
done
status=0
for package in "${folders[0]}"/build/*/packages/*.{tar.gz,zip,deb}; do
  other=${folders[1]}/${package#"${folders[0]}"/}
  if cmp -s "$package" "$other"; then
    echo "same: $(basename "$package") $(sha256sum <"$package" | cut -c1-16)"
  else
    echo "DIFFERENT: $(basename "$package") (${package#"$root"/} and ${other#"$root"/})"
    status=1
  fi
done
echo "reproducible check of ${commit:0:7}: $(( $(date +%s) - start )) s"
exit $status

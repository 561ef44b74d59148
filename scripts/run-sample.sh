#!/usr/bin/env bash
# Installs what the main job needs (scripts/setup.sh main), builds the filter and the host
# for i386, lists the pages of the shipped sample and converts its first page to PNG: once
# exactly, once as a preview for the eye. About a minute, most of it the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh main
host=build/linux-i386/tools/quorril-fits/quorril-fits
made=(build/linux-i386 build/sample-page1.png build/sample-page1-preview.png)
owner=$(stat -c %u .)
group=$(stat -c %g .)
if [ "$(id -u)" -eq 0 ] && [ "$owner" -ne 0 ]; then
  # Root in another user's checkout (sudo for the packages): the build is that user's, so
  # that a later run as that user can write it. What an earlier run as root left is handed
  # back first.
  [ -d build ] && chown "$owner:$group" build
  for path in "${made[@]}"; do
    if [ -e "$path" ]; then chown -R "$owner:$group" "$path"; fi
  done
  home=$(getent passwd "$owner" | cut -d: -f6 || true)
  echo "run-sample: building as the owner of the checkout (uid $owner)" >&2
  exec setpriv --reuid="$owner" --regid="$group" --clear-groups \
    env HOME="${home:-$PWD}" bash scripts/run-sample.sh
fi
# What a run as root left in the build folder, this user cannot write.
for path in build "${made[@]}"; do
  blocked=
  if [ "$path" = build ]; then
    [ -d build ] && [ ! -w build ] && blocked=build
  elif [ -e "$path" ]; then
    blocked=$(find "$path" ! -writable -print -quit)
  fi
  if [ -n "$blocked" ]; then
    echo "run-sample: $blocked belongs to $(stat -c %U "$blocked"), and this user cannot write it." >&2
    again="bash $(printf %q "$PWD/scripts/run-sample.sh")"
    echo "Run this once as root, which hands the build back to the checkout's owner:" >&2
    echo "  $again        (logged in as root)" >&2
    echo "  su -c $(printf %q "$again")        (from this user, with root's password)" >&2
    exit 1
  fi
done
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 -j "${JOBS:-$(nproc)}" --target quorril-fits >/dev/null
"$host" info tests/data/sample.fits
"$host" load tests/data/sample.fits build/sample-page1.png --page 1
"$host" load tests/data/sample.fits build/sample-page1-preview.png --page 1 --stretch percentile
echo "wrote build/sample-page1.png (every 16-bit sample) and build/sample-page1-preview.png (8-bit, stretched)"
echo "the program is $host; on a file of your own: $host info YOUR.fits"

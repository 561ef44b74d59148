#!/usr/bin/env bash
# Runs a Windows program of the win32 build under Wine.
#   wine-run.sh PREFIX DLLDIR PROGRAM [ARGS...]   run PROGRAM, with DLLDIR on its DLL path
#   wine-run.sh PREFIX DLLDIR --init              make the prefix (once)
#   wine-run.sh PREFIX DLLDIR --stop              wait for the prefix's wineserver to leave
# The prefix lives in the build tree and is made on first use, under a lock, so that tests
# started in parallel share it. The program's exit code is returned.
set -euo pipefail
prefix=$(realpath -m "$1")
dlldir=$(realpath -m "$2")
shift 2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32
# No .NET or HTML engine: the prefix need not offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=${HOME:-$(dirname "$prefix")}
# Wine names Unix files in the locale's character set: UTF-8 whatever the caller's locale, so
# that every Windows file name has a Unix one.
export LC_ALL=C.UTF-8
# Wine keeps its server's folder under TMPDIR: programs of one prefix started with different
# TMPDIRs get servers of their own, and COM (so WIC) cannot start in the second. The
# program then keeps its rows' scratch files in the prefix's folder for temporary files.
unset TMPDIR

case "${1-}" in
--stop)
  # The server leaves a few seconds after its last program; wait for that, and end it
  # should a program of the prefix still hold it after a minute.
  if [ -d "$prefix" ]; then timeout 60 wineserver -w || wineserver -k || true; fi
  exit 0 ;;
esac

if [ ! -e "$prefix/.made" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.made" ]; then
    if ! wineboot --init >"$prefix.log" 2>&1; then
      cat "$prefix.log" >&2
      exit 1
    fi
    touch "$prefix/.made"
  fi
  exec 9>&-
fi
[ "${1-}" = --init ] && exit 0

# A new prefix maps drive Z: to the Unix root.
export WINEPATH="Z:${dlldir//\//\\}"
exec wine "$@"

#!/usr/bin/env bash
# Runs every test program of an i386 build (default build/linux-i386) once under valgrind's
# memcheck, side by side; fails on any error or definite leak. Needs a build whose ctest
# has run once (the conformance fixtures are made by ctest).
#   bash scripts/valgrind-suite.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux-i386}
log=$(realpath "$build")/valgrind
rm -rf "$log" && mkdir -p "$log"
# The test programs of the build: every ctest command that is a program under BUILD/tests.
ctest --test-dir "$build" --show-only=json-v1 | /usr/bin/python3 -c '
import json, os, sys
root = os.path.realpath(sys.argv[1]) + "/tests/"
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if cmd and os.path.realpath(cmd[0]).startswith(root):
        print("\t".join([t["name"], props.get("WORKING_DIRECTORY", "."), " ".join(cmd)]))
' "$build" >"$log/programs.txt"
run_one() {
  local name dir command
  IFS=$'\t' read -r name dir command <<<"$1"
  if (cd "$dir" && valgrind --quiet --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite --log-file="$2/$name.vg" $command) >"$2/$name.out" 2>&1; then
    echo "valgrind: $name clean"
  else
    echo "valgrind: $name FAILED (see $2/$name.vg and $2/$name.out)"
    return 1
  fi
}
export -f run_one
start=$(date +%s)
status=0
tr '\n' '\0' <"$log/programs.txt" | xargs -0 -P "$(nproc)" -I{} bash -c 'run_one "$1" "$2"' _ {} "$log" || status=1
echo "valgrind: $(wc -l <"$log/programs.txt") programs in $(( $(date +%s) - start )) s"
exit $status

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
# The test programs of the build: every ctest command that is a program under BUILD/tests,
# each cut into up to 8 shards of its tests (GoogleTest's own sharding), so that a program of
# many slow tests (the fault sweeps: nearly three minutes in one process) runs side by side.
ctest --test-dir "$build" --show-only=json-v1 | /usr/bin/python3 -c '
import json, os, subprocess, sys
root = os.path.realpath(sys.argv[1]) + "/tests/"
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if not (cmd and os.path.realpath(cmd[0]).startswith(root)):
        continue
    folder = props.get("WORKING_DIRECTORY", ".")
    try:
        listed = subprocess.run(cmd + ["--gtest_list_tests"], cwd=folder, capture_output=True,
                                text=True)
        tests = sum(line.startswith("  ") for line in listed.stdout.splitlines())
        shards = max(1, min(tests, 8)) if listed.returncode == 0 else 1
    except OSError:  # not built: valgrind says so below
        shards = 1
    for k in range(shards):
        # The words of the command apart by a unit separator, which no path holds: a folder
        # name may hold spaces.
        print("\t".join([t["name"], str(k), str(shards), folder, "\x1f".join(cmd)]))
' "$build" >"$log/programs.txt"
run_one() {
  local name shard shards dir command
  local -a words
  IFS=$'\t' read -r name shard shards dir command <<<"$1"
  IFS=$'\x1f' read -r -a words <<<"$command"
  local label=$name
  [ "$shards" -gt 1 ] && label="$name.$shard"
  if (cd "$dir" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
        --log-file="$2/$label.vg" "${words[@]}") >"$2/$label.out" 2>&1; then
    echo "valgrind: $label clean"
  else
    echo "valgrind: $label FAILED (see $2/$label.vg and $2/$label.out)"
    return 1
  fi
}
export -f run_one
start=$(date +%s)
status=0
tr '\n' '\0' <"$log/programs.txt" | xargs -0 -P "$(nproc)" -I{} bash -c 'run_one "$1" "$2"' _ {} "$log" || status=1
echo "valgrind: $(cut -f1 "$log/programs.txt" | sort -u | wc -l) programs in $(wc -l <"$log/programs.txt") shards, $(( $(date +%s) - start )) s"
exit $status

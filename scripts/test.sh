#!/usr/bin/env bash
# Installs everything (scripts/setup.sh), builds every target and runs all of their tests:
# about 4 minutes on a fresh machine of 15 cores, 8 on 2, each phase said as it starts.
#   JOBS=N bash scripts/test.sh   # at most N compilers and tests at once (default: the cores)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# JOBS: parallel jobs of the builds and tests (default: every core).
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
start=$(date +%s)
phase() {
  echo "== [$(( $(date +%s) - start )) s] $*"
}
for preset in linux-i386 linux-i386-asan win32; do
  phase "$preset: build and tests (about a minute)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The archives of two clean builds of HEAD in two folders must be the same (about 15 s on
# 15 cores). A checkout that belongs to another user is still this checkout: git is told so
# for this run only.
phase "reproducible packages: two clean builds compared (about 15 s)"
if git -c safe.directory="$(pwd -P)" rev-parse --verify -q HEAD >/dev/null; then
  bash scripts/check-reproducible.sh
else
  echo "skipped: not a git checkout, so there is no commit to build twice"
fi
# Linux only: the i386 suite once under valgrind, then each fuzz target for a minute.
phase "valgrind (linux-i386): every test program once, in shards side by side (about a minute)"
bash scripts/valgrind-suite.sh build/linux-i386
# The kernel's threads test once under helgrind, which reports any race between its threads
# (about 10 s).
phase "race detector: the kernel's threads test under helgrind (about 10 s)"
KERNEL_THREADS_ROUNDS=1 valgrind --tool=helgrind --quiet --error-exitcode=1 \
  build/linux-i386/tests/kernel_threads_tests --gtest_brief=1
phase "fuzz targets: building with clang"
bash fuzz/build.sh >/dev/null
phase "fuzz: the four targets side by side for 60 s, from $(date +%H:%M:%S)"
bash fuzz/run.sh 60
phase "all done"

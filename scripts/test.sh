#!/usr/bin/env bash
# Installs everything (scripts/setup.sh), builds every target and runs all of their tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# JOBS: parallel jobs of the builds and tests (default: every core).
jobs=${JOBS:-$(nproc)}
for preset in linux-i386 linux-i386-asan win32; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The archives of two clean builds of HEAD in two folders must be the same (about 15 s on
# 15 cores).
echo "== reproducible packages"
if git rev-parse --verify -q HEAD >/dev/null; then
  bash scripts/check-reproducible.sh
else
  echo "skipped: not a git checkout, so there is no commit to build twice"
fi
# Linux only: the i386 suite once under valgrind, then each fuzz target for a minute.
echo "== valgrind (linux-i386)"
bash scripts/valgrind-suite.sh build/linux-i386
# The kernel's threads test once under helgrind, which reports any race between its threads
# (about 10 s).
echo "== race detector (helgrind, linux-i386)"
KERNEL_THREADS_ROUNDS=1 valgrind --tool=helgrind --quiet --error-exitcode=1 \
  build/linux-i386/tests/kernel_threads_tests --gtest_brief=1
echo "== fuzz (60 s per target, side by side)"
bash fuzz/run.sh 60

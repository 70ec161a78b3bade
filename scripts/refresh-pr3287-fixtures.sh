#!/bin/sh
# Records again what pr3287 (Debian package pr3287) prints for the split print jobs of
# tests/printing/SplitJobTest.cpp, into tests/fixtures/printer/pr3287/. The test replays
# the jobs from the fake printer host to pr3287 and writes its output there.
# Usage: scripts/refresh-pr3287-fixtures.sh [build-dir]   (default: build-asan)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-asan}
command -v pr3287 >/dev/null || { echo "pr3287 is not installed" >&2; exit 1; }
cmake --build "$build" --target test_printing
ORV_REFRESH_PR3287_FIXTURES=1 QT_QPA_PLATFORM=offscreen \
    "$build/tests/test_printing" --gtest_filter='SplitPrintJobs.Tn3270e*'
git -C "$here" status --short tests/fixtures/printer/pr3287

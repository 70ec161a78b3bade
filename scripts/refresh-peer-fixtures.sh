#!/bin/sh
# Records again what the independent peers did with the tests' data, into the fixtures the
# tests compare with (the tests themselves never need the peers):
#   pr3287 (Debian package pr3287): the split print jobs of tests/printing/SplitJobTest.cpp,
#     into tests/fixtures/printer/pr3287/.
# Usage: scripts/refresh-peer-fixtures.sh [build-dir]   (default: build-asan)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-asan}
command -v pr3287 >/dev/null || { echo "pr3287 is not installed" >&2; exit 1; }
cmake --build "$build" --target test_printing
export QT_QPA_PLATFORM=offscreen
ORV_WRITE_FIXTURES=1 "$build/tests/test_printing" --gtest_filter='SplitPrintJobs.Tn3270e*'
git -C "$here" status --short tests/fixtures/printer/pr3287

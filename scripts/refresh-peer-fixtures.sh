#!/bin/sh
# Records again what the independent peers did with the tests' data, into the fixtures the
# tests compare with (the tests themselves never need the peers):
#   pr3287 (Debian package pr3287): the split print jobs of tests/printing/SplitJobTest.cpp,
#     into tests/fixtures/printer/pr3287/;
#   s3270 (Debian package s3270): the text files of IndFile.TextFilesAsS3270MovesThem in
#     tests/tools/IndFileHostTest.cpp, into tests/fixtures/indfile/text/.
# Usage: scripts/refresh-peer-fixtures.sh [build-dir]   (default: build-asan)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-asan}
for peer in pr3287 s3270; do
    command -v $peer >/dev/null || { echo "$peer is not installed" >&2; exit 1; }
done
cmake --build "$build" --target test_printing test_tools
export QT_QPA_PLATFORM=offscreen
ORV_WRITE_FIXTURES=1 "$build/tests/test_printing" --gtest_filter='SplitPrintJobs.Tn3270e*'
ORV_WRITE_FIXTURES=1 "$build/tests/test_tools" --gtest_filter='IndFile.TextFilesAsS3270MovesThem'
git -C "$here" status --short tests/fixtures/printer/pr3287 tests/fixtures/indfile/text

#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the full build
# (with the Qt programs) and the sanitizer build of the non-GUI code.
set -euo pipefail
KESTREL_ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$KESTREL_ROOT"
. tools/packages.sh
kestrel_ensure_packages $KESTREL_BUILD_PACKAGES $KESTREL_TEST_PACKAGES

jobs=$(nproc)
failed=0

echo "== full build"
kestrel_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs") || failed=1

echo "== sanitizer build (address, undefined behaviour)"
kestrel_configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON -DKESTREL_GUI=OFF -DKESTREL_BENCH=OFF -DKESTREL_WERROR=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs") || failed=1

echo "== short fuzz runs"
tools/fuzz.sh || failed=1

if [ "$failed" != 0 ]; then
  echo "Some tests failed." >&2
  exit 1
fi
echo "All tests passed."

#!/usr/bin/env bash
# Installs what the programs need, builds them, installs the demo course with
# the installer and starts the player on it.
set -euo pipefail
KESTREL_ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$KESTREL_ROOT"
. tools/packages.sh
# The build includes the tests, whose fixtures need the test packages too.
kestrel_ensure_packages $KESTREL_BUILD_PACKAGES $KESTREL_TEST_PACKAGES

kestrel_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

exec tools/run-demo.sh "$KESTREL_ROOT/build"

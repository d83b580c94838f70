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

if [ -x tools/run-demo.sh ]; then
  exec tools/run-demo.sh "$KESTREL_ROOT/build"
fi
# No demo course yet: the player's screens are still to come. Start what
# there is to use: the installer's window.
echo "Built everything in build/ (programs, engine library, tools):"
ls build/bin | grep -v -e '^test_' -e '_test$' -e '^fuzz_' | sed 's/^/  /'
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the installer window: build/bin/CorvaneInstall"
  exec build/bin/CorvaneInstall
fi
echo "No display to show a window on: nothing started."

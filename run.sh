#!/usr/bin/env bash
# Installs what the programs need, builds them, installs the demo course with
# the installer and starts the player on it.
set -euo pipefail
KESTREL_ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$KESTREL_ROOT"
. tools/packages.sh
kestrel_ensure_packages $KESTREL_BUILD_PACKAGES

kestrel_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

if [ -x tools/run-demo.sh ]; then
  exec tools/run-demo.sh "$KESTREL_ROOT/build"
fi
echo "Built everything in build/. Programs and libraries:"
ls build/bin

#!/usr/bin/env bash
# Sets up the player on the demo course disc and starts it.
#
#   tools/run-demo.sh [BUILD_DIR]
#
# The disc (BUILD_DIR/demo-disc, made by the build) is entered into the
# prefix ($KESTREL_PREFIX, default BUILD_DIR/demo-prefix) as an install
# leaves it: drive D: is the disc, the player, its engine library, skins and
# help go to C:\Program Files\Kestrel, the disc's database to its Data
# folder (once: learners and their marks are kept on later runs), and the
# player's registry key holds the folders and each course's StreamDir.
set -euo pipefail
KESTREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$KESTREL_ROOT/build}
BUILD=$(cd "$BUILD" && pwd)
DISC=$BUILD/demo-disc

if [ ! -f "$DISC/install.ini" ]; then
  cmake --build "$BUILD" --target demo_disc
fi
export KESTREL_PREFIX=${KESTREL_PREFIX:-$BUILD/demo-prefix}
"$BUILD/bin/demodisc" --set-up-prefix "$DISC"

PLAYER="$KESTREL_PREFIX/drive_c/Program Files/Kestrel/Lantern"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the player on. With one, run: KESTREL_PREFIX=$KESTREL_PREFIX \"$PLAYER\""
  exit 0
fi
echo "Starting the player on the demo course (prefix $KESTREL_PREFIX)"
exec "$PLAYER"

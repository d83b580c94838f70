#!/usr/bin/env bash
# Installs the demo course disc with the installer and starts the player
# from where it was installed.
#
#   tools/run-demo.sh [BUILD_DIR]
#
# The disc is BUILD_DIR/demo-disc (made by the build), the prefix
# $KESTREL_PREFIX (default BUILD_DIR/demo-prefix). CorvaneInstall runs with
# the disc as its current folder, so the disc becomes drive D:, and installs
# into C:\Program Files\Kestrel: the player, its engine library, skins and
# help, the course's movie index and the disc's courses in the player's
# database. On a later run it finds the player installed and only adds what
# is new, keeping learners and their marks.
#
# With a display the installer's window and agreement are shown and wait
# for the user; KESTREL_INSTALLER_AUTO=1 presses their buttons (without a
# display it is pressed for you).
set -euo pipefail
KESTREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$KESTREL_ROOT/build}
BUILD=$(cd "$BUILD" && pwd)
DISC=$BUILD/demo-disc

if [ ! -f "$DISC/install.ini" ]; then
  cmake --build "$BUILD" --target demo_disc
fi
export KESTREL_PREFIX=${KESTREL_PREFIX:-$BUILD/demo-prefix}

# The installer loads the engine library from its own folder (the build's),
# never from the disc it installs.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Installing the demo disc (no display: the installer's buttons are pressed for you)"
  (cd "$DISC" && QT_QPA_PLATFORM=offscreen KESTREL_INSTALLER_AUTO=1 "$BUILD/bin/CorvaneInstall")
else
  echo "Installing the demo disc with CorvaneInstall"
  (cd "$DISC" && "$BUILD/bin/CorvaneInstall")
fi

PLAYER="$KESTREL_PREFIX/drive_c/Program Files/Kestrel/Lantern"
if [ ! -x "$PLAYER" ]; then
  echo "The player was not installed (the agreement refused, or the install stopped): nothing to start." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the player on. With one, run: KESTREL_PREFIX=$KESTREL_PREFIX \"$PLAYER\""
  exit 0
fi
echo "Starting the player on the demo course (prefix $KESTREL_PREFIX)"
exec "$PLAYER"

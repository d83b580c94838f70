#!/usr/bin/env bash
# tools/screens.sh OUTDIR [ARGS...]: renders every registered window and
# screen of the programs to PNG files in OUTDIR, on a virtual display.
# The player's shots go to OUTDIR/player/, the installer's to
# OUTDIR/installer/. ARGS go to each tool (e.g. --skin Ember, or
# the names of single shots). KESTREL_BUILD names the build folder (default
# build/ of this checkout).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: tools/screens.sh OUTDIR [ARGS...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1; shift
mkdir -p "$out"
out=$(cd "$out" && pwd)
bin=${KESTREL_BUILD:-$root/build}/bin
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "error: xvfb-run is missing (Debian package xvfb)" >&2
  exit 1
fi
run() {
  local tool=$1 dest=$2; shift 2
  echo "== $tool -> $dest"
  # Keep the shots off any real display and the user's own settings.
  env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/$tool" "$dest" "$@"
}
status=0
for area in player installer; do
  if [ -x "$bin/screens_$area" ]; then
    run "screens_$area" "$out/$area" "$@" || status=1
  else
    echo "error: $bin/screens_$area is not built" >&2
    status=1
  fi
done
exit $status

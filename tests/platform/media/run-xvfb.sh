#!/usr/bin/env bash
# Runs a test binary on a virtual X display (xvfb-run) with Qt's X11 platform,
# so that video and screenshots are real.
set -euo pipefail
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is missing (Debian package xvfb)" >&2
  exit 1
fi
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"

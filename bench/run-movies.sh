#!/bin/sh
# Runs the movie page's latency tool on a virtual X display, with the video
# drawn and no sound, and prints the medians. Usage:
# bench/run-movies.sh [build folder] [rounds]. The tool must be built:
# ninja -C <build> movies_latency.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$repo/build}"
tool="$build/bin/movies_latency"
[ -x "$tool" ] || { echo "run-movies.sh: $tool is not built (ninja -C $build movies_latency)" >&2; exit 1; }
command -v xvfb-run >/dev/null 2>&1 || { echo "run-movies.sh: xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }
KESTREL_MEDIA_OUTPUT=noaudio QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1024x768x24" "$tool" "${2:-11}"

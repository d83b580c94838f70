#!/usr/bin/env bash
# bench/run-startup.sh [RUNS]: times the player from process start to its
# first screen on 10,000 users and 1,000 courses, on a virtual display, and
# reports each run's time and peak resident memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KESTREL_BUILD:-$root/build}/bin
runs=${1:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/bench_startup" prepare "$work"
export bin work runs
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  for _ in $(seq "$runs"); do
    KESTREL_BENCH_T0=$(date +%s%N) "$bin/bench_startup" run "$work"
  done'


#!/bin/sh
# Runs the engine benchmark and the same work with python3-dbf on this
# machine, and prints both figures and their ratio (peer / ours: how many
# times faster our engine is). Usage: bench/run-engine.sh [build folder]
# (default: build). The benchmark must be built: ninja -C <build> engine_bench.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$repo/build}"
bench="$build/bin/engine_bench"
[ -x "$bench" ] || { echo "run-engine.sh: $bench is not built (ninja -C $build engine_bench)" >&2; exit 1; }
/usr/bin/python3 -c 'import dbf' 2>/dev/null || { echo "run-engine.sh: python3-dbf is not installed" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== our engine" >&2
"$bench" --benchmark_out="$out/ours.json" --benchmark_out_format=json >&2
echo "== python3-dbf" >&2
/usr/bin/python3 "$repo/bench/engine_peer.py" | tee "$out/peer.txt" >&2

/usr/bin/python3 - "$out/ours.json" "$out/peer.txt" <<'PY'
import json, sys
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
ours = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["name"].split("/")[0]
    ours[name] = b["real_time"] * scale[b["time_unit"]]  # in ms
print("%-32s %14s %14s %10s" % ("work", "ours", "python3-dbf", "ratio"))
for line in open(sys.argv[2]):
    name, value, unit = line.split()
    peer = float(value) * scale[unit]
    mine = ours.get(name)
    if mine is None:
        continue
    def show(ms):
        return "%.3f ms" % ms if ms >= 0.1 else "%.2f us" % (ms * 1e3)
    print("%-32s %14s %14s %9.1fx" % (name, show(mine), show(peer), peer / mine))
PY

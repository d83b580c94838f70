#!/bin/sh
# Runs the engine benchmark and the same work with python3-dbf on this
# machine, and prints both figures and their ratio (peer / ours: how many
# times faster our engine is). Usage: bench/run-engine.sh [build folder]
# (default: build). The benchmark must be built: ninja -C <build> engine_bench.
#
# bench/run-engine.sh --sizes [build folder]: our engine alone at 10,000,
# 100,000 and 1,000,000 rows (one process per size), with the cost per row
# (per deleted row for the deletes, per table row for pack) or per operation
# at each size and the peak memory of each process.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
sizes=""
if [ "${1:-}" = "--sizes" ]; then sizes="10000 100000 1000000"; shift; fi
build="${1:-$repo/build}"
bench="$build/bin/engine_bench"
[ -x "$bench" ] || { echo "run-engine.sh: $bench is not built (ninja -C $build engine_bench)" >&2; exit 1; }

if [ -n "$sizes" ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  for n in $sizes; do
    echo "== $n rows" >&2
    KESTREL_BENCH_ROWS=$n "$bench" --benchmark_filter='Append|Seek|Pass|Delete|Open|Create|Pack' \
      --benchmark_out="$out/$n.json" --benchmark_out_format=json >&2
  done
  /usr/bin/python3 - "$out" $sizes <<'PY'
import json, re, sys
folder, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
# Work over many rows: its total and its cost per row (per deleted row).
per_row = {"BM_Append100kRowsThreeTags": 1, "BM_FullPassInTagOrder": 1, "BM_PassCountingRows/ID": 1,
           "BM_PassCountingRows/NAME": 1, "BM_DeleteEveryTenthRow": 10, "BM_PackAfterDeletingEveryTenth": 1}
rows, peak = {}, {}
for n in sizes:
    for b in json.load(open("%s/%d.json" % (folder, n)))["benchmarks"]:
        name = re.sub(r"/iterations:\d+", "", b["name"])
        us = b["real_time"] * scale[b["time_unit"]]
        rows.setdefault(name, {})[n] = (us, us * per_row[name] / n if name in per_row else us)
        peak[n] = max(peak.get(n, 0), b.get("peak_MB", 0))
print("%-30s" % "work (total; per row or op)" + "".join("%26d" % n for n in sizes))
for name, by in rows.items():
    cells = ""
    for n in sizes:
        total, each = by.get(n, (0, 0))
        if name in per_row:
            cell = "%.1f ms; %.2f us" % (total / 1e3, each)
        else:
            cell = "%.2f us" % each if each < 1000 else "%.2f ms" % (each / 1e3)
        cells += "%26s" % cell
    print("%-30s%s" % (name, cells))
print("%-30s%s" % ("peak memory", "".join("%23.0f MB" % peak[n] for n in sizes)))
PY
  exit 0
fi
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

#!/bin/sh
# Builds every libFuzzer target (named fuzz_*) with clang in build-fuzz/ and
# runs each for a short while from its seed corpus in tests/fixtures/fuzz/<name>/
# when there is one. Exits non-zero when a target fails to build or a run finds
# a crash. FUZZ_SECONDS sets the time per target (default 30); FUZZ_BUILD
# another build folder.
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
build="${FUZZ_BUILD:-$repo/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"

if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang is not installed" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTREL_GUI=OFF -DKESTREL_FUZZ=ON -DKESTREL_BENCH=OFF >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2
  echo "fuzz.sh: configure failed" >&2
  exit 1
}

targets=$(ninja -C "$build" -t targets all 2>/dev/null | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "fuzz.sh: no fuzz_ targets"
  exit 0
fi

failed=0
for t in $targets; do
  if ! ninja -C "$build" "$t"; then
    echo "fuzz.sh: building $t failed" >&2
    failed=1
  fi
done

for bin in "$build"/bin/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work="$build/corpus/$name"
  mkdir -p "$work"
  seeds="$repo/tests/fixtures/fuzz/$name"
  set -- "$work"
  [ -d "$seeds" ] && set -- "$work" "$seeds"
  echo "== $name for ${seconds}s"
  if ! (cd "$build" && "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$build/crash-$name-" "$@" >"$build/$name.log" 2>&1); then
    tail -n 40 "$build/$name.log" >&2
    echo "fuzz.sh: $name found a crash (input kept as $build/crash-$name-*)" >&2
    failed=1
  else
    tail -n 1 "$build/$name.log"
  fi
done
exit $failed

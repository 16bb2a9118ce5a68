#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each for the
# given number of seconds (default 20), starting from its seed corpus. New
# inputs go to a scratch corpus, never into the checkout. Prints one line when
# every target ran clean; on a crash, the fuzzer's report and the input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
cc=${FUZZ_CC:-clang-16}
cxx=${FUZZ_CXX:-clang++-16}
build=build/fuzz
log=$(mktemp)
if ! { CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DTARNWICK_BUILD_MODULE=OFF -DTARNWICK_BUILD_FUZZERS=ON &&
       cmake --build "$build" -j"${FUZZ_JOBS:-$(nproc)}"; } >"$log" 2>&1; then
  cat "$log" >&2; rm -f "$log"; echo "fuzz: building the fuzz targets failed" >&2; exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$log"' EXIT
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
targets=()
for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  targets+=("$name")
  mkdir -p "$scratch/$name"
  if ! "$build/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$scratch/$name-" "$scratch/$name" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    for crash in "$scratch/$name"-*; do
      [ -e "$crash" ] && { echo "fuzz: $name failed on this input (base64):" >&2; base64 "$crash" >&2; }
    done
    exit 1
  fi
done
echo "fuzz: ${targets[*]} ran ${seconds}s each, no fault"

#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh), then runs the whole test suite: the C++
# unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer, the
# Python tests against the installed module and command, and each libFuzzer
# target of tests/fuzz for FUZZ_SECONDS (20) seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
log=$(mktemp)
if ! { cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_BUILD_MODULE=OFF \
         -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_SANITIZE=ON &&
       cmake --build build/asan -j"$jobs"; } >"$log" 2>&1; then
  cat "$log" >&2; rm -f "$log"; echo "test: building the C++ tests failed" >&2; exit 1
fi
rm -f "$log"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$(mktemp)
if ! ctest --test-dir build/asan --output-on-failure -j"$jobs" >"$log" 2>&1; then
  cat "$log"; rm -f "$log"; exit 1
fi
tail -n 3 "$log"; rm -f "$log"
python3 -m pytest -q tests
# Every fuzz target for a short while, so that a fault is caught when it lands.
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

#!/bin/sh
# Builds the library in release mode and runs the token-pass benchmark.
# Usage: bench/token_bench.sh [DIR...]   (DIR defaults to the Python standard library)
set -eu
cd "$(dirname "$0")/.."
DEPS="${TARNWICK_DEPS_DIR:-/work/main/.deps}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_MODULE=OFF \
  -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_DEPS_DIR="$DEPS" >/dev/null
cmake --build build/release -j4 --target tarnwick_core >/dev/null
g++ -std=c++23 -O2 -Isrc bench/token_bench.cpp build/release/libtarnwick_core.a -licuuc -o build/token_bench
if [ "$#" -eq 0 ]; then
  set -- "$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')"
fi
exec build/token_bench "$@"

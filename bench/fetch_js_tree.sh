#!/usr/bin/env bash
# Builds the JavaScript benchmark tree: a few Python wheels that ship web
# front ends, fetched by name with pip and unpacked under /tmp (nothing here is
# committed). Prints the tree's path. Run by hand.
#
# Usage: bench/fetch_js_tree.sh [DEST]   (default /tmp/tarnwick-bench/js)
set -euo pipefail
dest=${1:-/tmp/tarnwick-bench/js}
wheels=$(dirname "$dest")/wheels
# Pinned so that every run measures the same bytes.
packages=(jupyterlab==4.2.5 notebook==7.2.2 bokeh==3.5.2 panel==1.5.2)
mkdir -p "$wheels" "$dest"
python3 -m pip download -q --no-deps --only-binary=:all: -d "$wheels" "${packages[@]}"
for whl in "$wheels"/*.whl; do
    name=$(basename "$whl" .whl)
    [ -d "$dest/$name" ] || python3 -m zipfile -e "$whl" "$dest/$name"
done
echo "$dest"

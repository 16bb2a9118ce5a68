#!/usr/bin/env bash
# Installs what tarnwick needs and builds it: Debian packages, Python build and
# test tools, the pinned third-party sources, then the module and its command.
# Idempotent; prints nothing when everything is already in place.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(build-essential git patch nlohmann-json3-dev zlib1g-dev libicu-dev libcurl4-openssl-dev
              libtbb-dev libcli11-dev libgtest-dev
              clang-16 libclang-rt-16-dev)  # clang and libFuzzer for scripts/fuzz.sh
missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  log=$(mktemp)
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2; rm -f "$log"; echo "setup: apt-get install failed" >&2; exit 1
  fi
  rm -f "$log"
fi

export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore
py_tools=("scikit-build-core>=0.10" "cmake>=3.26" "ninja" "pytest" "jsonschema")
if ! python3 - "${py_tools[@]}" <<'PY' 2>/dev/null
import sys
from importlib.metadata import version, PackageNotFoundError
import re
for req in sys.argv[1:]:
    name = re.split(r"[<>=]", req)[0]
    try:
        version(name)
    except PackageNotFoundError:
        sys.exit(1)
PY
then
  python3 -m pip install -q "${py_tools[@]}"
fi

python3 scripts/fetch_deps.py .deps
log=$(mktemp)
if ! python3 -m pip install -q --no-build-isolation . >"$log" 2>&1; then
  cat "$log" >&2; rm -f "$log"; echo "setup: building tarnwick failed" >&2; exit 1
fi
rm -f "$log"

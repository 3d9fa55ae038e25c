#!/usr/bin/env bash
# Sets up, builds the four programs (kalvor, vesmora and their command-line twins) and
# starts one of the windows: kalvor (the default) or vesmora. Without a display it says
# how to start under a virtual one. KV_JOBS sets the number of build jobs (default: all
# processors).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-kalvor}
case "$program" in kalvor|vesmora) ;; *) echo "usage: $0 [kalvor|vesmora]" >&2; exit 2;; esac
bash scripts/setup.sh build tests
cmake --preset release >/dev/null
cmake --build --preset release -j "${KV_JOBS:-$(nproc)}" \
  --target kalvor kalvor-cli vesmora vesmora-cli
exec "build/release/$program/$program"

#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build, then the same tests under the
# address and undefined-behaviour sanitizers, then the exact count's threaded tests
# under the thread sanitizer, then the install check.
# KV_JOBS sets the number of build and test jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tests check
jobs=${KV_JOBS:-$(nproc)}
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
bash scripts/check-install.sh build/release

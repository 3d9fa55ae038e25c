#!/usr/bin/env bash
# Sets up, checks and runs every test: the format and include checks, the strict build
# (the ci preset: release with warnings as errors) and its tests, then the same tests
# under the address and undefined-behaviour sanitizers, then under clang's
# undefined-behaviour sanitizer (the checks GCC's lacks), then the exact count's threaded
# tests under the thread sanitizer, then every fuzz harness for a fixed number of inputs
# (the command-line one on the strict build's programs), then the install check of the
# strict build.
# KV_JOBS sets the number of build and test jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tests check clang
jobs=${KV_JOBS:-$(nproc)}
bash scripts/check-format.sh
bash scripts/check-includes.sh
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
cmake --preset ubsan
cmake --build --preset ubsan -j "$jobs"
ctest --preset ubsan -j "$jobs"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
KV_FUZZ_KALVOR_CLI=$PWD/build/ci/kalvor/kalvor-cli KV_FUZZ_VESMORA_CLI=$PWD/build/ci/vesmora/vesmora-cli \
  bash scripts/fuzz.sh build/fuzz
bash scripts/check-install.sh build/ci

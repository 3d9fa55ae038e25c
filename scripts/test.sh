#!/usr/bin/env bash
# Sets up, checks and runs every test, in stages: the format and include checks, the
# strict build (the ci preset: release with warnings as errors) and its tests, the same
# tests under the address and undefined-behaviour sanitizers, then under clang's
# undefined-behaviour sanitizer (the checks GCC's lacks), the threaded tests under the
# thread sanitizer, every fuzz harness for a fixed number of inputs (the command-line one
# on the strict build's programs), then the install check of the strict build and the
# README's command-line examples run against it.
# Each stage starts with a line "== stage: NAME"; the first stage that fails ends the run
# with its exit status, and the run ends with one line per stage: passed, failed or not
# run, with its time. KV_JOBS sets the number of build and test jobs (default: all
# processors).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${KV_JOBS:-$(nproc)}

# Configures, builds and tests one preset.
preset() {
  cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs" && ctest --preset "$1" -j "$jobs"
}

# Builds the fuzz harnesses and runs each briefly; the command-line one runs the strict
# build's programs.
fuzz() {
  cmake --preset fuzz && cmake --build --preset fuzz -j "$jobs" &&
    KV_FUZZ_KALVOR_CLI=$PWD/build/ci/kalvor/kalvor-cli \
      KV_FUZZ_VESMORA_CLI=$PWD/build/ci/vesmora/vesmora-cli bash scripts/fuzz.sh build/fuzz
}

summary=()
status=0
# stage NAME COMMAND...: runs the command unless an earlier stage failed.
stage() {
  local name=$1
  shift
  if [ "$status" -ne 0 ]; then
    summary+=("$(printf '%-10s not run' "$name")")
    return
  fi
  echo "== stage: $name"
  local start=$SECONDS result=passed
  "$@" || { status=$?; result="failed (status $status)"; }
  local seconds=$((SECONDS - start))
  summary+=("$(printf '%-10s %s, %dm%02ds' "$name" "$result" $((seconds / 60)) $((seconds % 60)))")
}

# One line per stage; a new stage is one more line here.
stage setup    bash scripts/setup.sh build tests check clang
stage format   bash scripts/check-format.sh
stage includes bash scripts/check-includes.sh
stage ci       preset ci
stage asan     preset asan
stage ubsan    preset ubsan
stage tsan     preset tsan
stage fuzz     fuzz
stage install  bash scripts/check-install.sh build/ci
stage readme   bash scripts/check-readme.sh build/ci

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$status"

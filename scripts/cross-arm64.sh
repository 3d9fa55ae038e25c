#!/usr/bin/env bash
# Builds the computations, the command-line programs and their tests for 64-bit Arm
# with Debian's aarch64 cross compiler and runs the tests under qemu user emulation.
# The arm64 libraries (ICU, GMP, GoogleTest) are Debian's own packages, downloaded and
# unpacked into build/arm64-sysroot; they are not installed. On first use it adds arm64
# to dpkg's foreign architectures so that apt can download them.
# KV_JOBS sets the number of build and test jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tests cross
jobs=${KV_JOBS:-$(nproc)}
sysroot=$PWD/build/arm64-sysroot
packages=(libicu-dev libicu72 libgmp-dev libgmp10 libgmpxx4ldbl libgtest-dev)

if [ ! -e "$sysroot/.complete" ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "cross-arm64: adding arm64 to dpkg's foreign architectures"
    "${sudo[@]}" dpkg --add-architecture arm64
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
  fi
  download=$(mktemp -d)
  chmod 777 "$download"  # apt's own download user writes there
  echo "cross-arm64: downloading ${packages[*]/%/:arm64}"
  (cd "$download" && apt-get download "${packages[@]/%/:arm64}")
  rm -rf "$sysroot"
  mkdir -p "$sysroot"
  for deb in "$download"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  rm -rf "$download"
  touch "$sysroot/.complete"
fi

cmake -S . -B build/arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake \
  -DKV_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_GUI=OFF -DKV_BUILD_BENCH=OFF
cmake --build build/arm64 -j "$jobs"
file build/arm64/kalvor/kalvor-cli
echo "cross-arm64: kalvor-cli count abcd under qemu: $(qemu-aarch64 -L /usr/aarch64-linux-gnu \
  -E LD_LIBRARY_PATH="$sysroot/usr/lib/aarch64-linux-gnu" build/arm64/kalvor/kalvor-cli count abcd)"
# Tests left out under emulation, each with its reason; they all run on every native
# machine. qemu user emulation accepts but ignores limits on the address space and the
# data segment (it would limit the emulator itself), so the tests that set them to see a
# refusal see none: the endless device's test would read /dev/zero into most of the
# machine's free memory, the data-limit test of the exact count would count a word of
# 10^7 letters until its timeout. The two long agreement tests count words of 10^5 to 10^6
# letters many times over, which takes them 18 to over 20 and 8 to 12 minutes emulated;
# the shorter tests of the same methods, threads and choice run.
left_out=(
  "MemoryLimits.AProcessLimitLeavesOnlyWhatIsNotMappedYet|qemu ignores the address-space and data limits"
  "FileReadLimits.AnEndlessDeviceEndsWithTheOutOfMemoryError|qemu ignores the address-space limit"
  "Threads.ARefusedStartIsReportedNotThrown|qemu ignores the address-space limit"
  "CountSubsequencesTree.AWordWhoseMatricesWouldNotFitIsRefusedBeforeItStarts|qemu ignores the data limit"
  "CountSubsequencesBig.UnderADataLimitALongWordIsRefusedAndAShortOneCounted|qemu ignores the data limit"
  "CountSubsequencesBig.LongWordsAgreeOnEveryWorkerCount|18 to over 20 minutes under qemu"
  "CountSubsequencesTree.BothMethodsAndTheChoiceAgreeAroundTheChoiceBoundary|8 to 12 minutes under qemu"
)
# A renamed test would otherwise run here again, unnoticed until its timeout.
listed=$(ctest --test-dir build/arm64 -N | sed -n 's/^ *Test *#[0-9]*: //p')
names=()
for entry in "${left_out[@]}"; do
  names+=("${entry%%|*}")
  if ! grep -qxF "${entry%%|*}" <<<"$listed"; then
    echo "cross-arm64: there is no test ${entry%%|*} to leave out; renamed?" >&2
    exit 1
  fi
  echo "cross-arm64: left out: ${entry%%|*} (${entry#*|})"
done
# About two minutes with 6 jobs on a 15-core x86-64 machine (seven at a load average of
# 50): the longest test, of the workers under a narrowed affinity mask, takes most.
echo "cross-arm64: running the other tests under qemu, about 2 minutes with 6 jobs (more on a busy machine)"
ctest --test-dir build/arm64 -j "$jobs" --output-on-failure --timeout 1200 \
  -E "^($(IFS='|'; echo "${names[*]}"))\$"

#!/usr/bin/env bash
# Builds the programs for Windows with Debian's MinGW-w64 and tests them under Wine:
#   scripts/cross-windows.sh [STAGE...]     (without a STAGE: all of them, in this order)
#   deps     GMP, GoogleTest and Qt built once from Debian's own source packages into
#            KV_WINDOWS_DEPS (default ~/.cache/kalvor-windows); later runs reuse them
#   cli      the computations, the command-line programs and their tests for x86-64,
#            the tests run under Wine (needs GMP and GoogleTest only)
#   gui      the same with the windows and their tests (offscreen), plus one run of each
#            window on a virtual display with a screenshot in build/windows/screenshots
#   package  the portable zip and the NSIS setup program, each checked under Wine
#   i686     the command-line programs and their tests for 32-bit Windows
# Everything lands in build/windows/ (x64/, i686/, the zip and the setup). KV_JOBS sets
# the number of build and test jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${KV_JOBS:-$(nproc)}
deps=${KV_WINDOWS_DEPS:-$HOME/.cache/kalvor-windows}
out=$root/build/windows
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(deps cli gui package i686)
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export WINEDEBUG=-all

log() { echo "cross-windows: $*"; }

bash scripts/setup.sh windows
mkdir -p "$deps/src" "$out"

# ---- deps ------------------------------------------------------------------------

# apt-get source needs a deb-src entry; the machine's lists usually carry only
# binaries. The entry is the Debian one with its type changed: same archive, suites
# and key.
fetch_sources() {
  if ls "$deps"/src/qt6-base-*/CMakeLists.txt "$deps"/src/gmp-*/configure \
     "$deps"/src/googletest-*/CMakeLists.txt >/dev/null 2>&1; then
    return
  fi
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local debian=/etc/apt/sources.list.d/debian.sources
    [ -e "$debian" ] || { echo "cross-windows: no $debian to derive a deb-src entry from" >&2; exit 1; }
    log "adding a deb-src entry for Debian's archive"
    sed 's/^Types: deb$/Types: deb-src/' "$debian" |
      "${sudo[@]}" tee /etc/apt/sources.list.d/kalvor-deb-src.sources >/dev/null
  fi
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
  chmod 777 "$deps/src"  # apt's own download user writes there
  log "fetching the sources of qt6-base, gmp and googletest"
  (cd "$deps/src" && apt-get source qt6-base gmp googletest)
}

# GMP as a DLL, so that the programs link it dynamically as its licence prefers.
build_gmp() {
  local arch=$1 prefix=$deps/$1
  [ -e "$prefix/.gmp-complete" ] && return
  local src build=$deps/build/gmp-$arch
  src=$(ls -d "$deps"/src/gmp-*/ | head -1)
  # Debian's source leaves out the manual; configure only wants its Makefile.
  if [ ! -e "$src/doc/Makefile.in" ]; then
    mkdir -p "$src/doc"
    printf 'all install install-data install-exec check clean distclean uninstall:\n' \
      >"$src/doc/Makefile.in"
  fi
  rm -rf "$build" && mkdir -p "$build"
  log "building GMP for $arch"
  (cd "$build" &&
    CC=$arch-w64-mingw32-gcc-posix "$src/configure" --host=$arch-w64-mingw32 \
      --prefix="$prefix" --enable-shared --disable-static >configure.log &&
    make -j "$jobs" >make.log && make install >install.log)
  touch "$prefix/.gmp-complete"
}

build_googletest() {
  local arch=$1 prefix=$deps/$1
  [ -e "$prefix/.googletest-complete" ] && return
  local src build=$deps/build/googletest-$arch
  src=$(ls -d "$deps"/src/googletest-*/ | head -1)
  log "building GoogleTest for $arch"
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" \
    -DKV_MINGW_ARCH="$arch" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  cmake --install "$build" >/dev/null
  touch "$prefix/.googletest-complete"
}

# Qt's build tools run here: they come from Debian's own Qt of the same version
# (qt6-base-dev-tools). Without tablet events because Debian's source lacks wintab.h;
# OpenGL stays on because the Windows platform plugin of this version needs it.
build_qt() {
  local arch=x86_64 prefix=$deps/x86_64
  [ -e "$prefix/.qt-complete" ] && return
  local src build=$deps/build/qt-x86_64
  src=$(ls -d "$deps"/src/qt6-base-*/ | head -1)
  log "building Qt for $arch (tens of minutes; log in $build/build.log)"
  mkdir -p "$build"
  cmake -S "$src" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" \
    -DKV_MINGW_ARCH=$arch -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF \
    >"$build/configure.log"
  cmake --build "$build" -j "$jobs" >"$build/build.log"
  cmake --install "$build" >"$build/install.log"
  touch "$prefix/.qt-complete"
}

stage_deps() {
  fetch_sources
  build_gmp x86_64
  build_googletest x86_64
  build_qt
}

for stage in "${stages[@]}"; do
  case "$stage" in
    deps) stage_deps ;;
    *)
      echo "cross-windows: unknown stage \"$stage\"" >&2
      exit 2
      ;;
  esac
done

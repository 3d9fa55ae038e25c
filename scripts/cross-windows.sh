#!/usr/bin/env bash
# Builds the programs for Windows with Debian's MinGW-w64 and tests them under Wine:
#   scripts/cross-windows.sh [STAGE...]
#   deps     GMP, GoogleTest, MPFR, FLINT and Qt built once from Debian's own source
#            packages into KV_WINDOWS_DEPS (default ~/.cache/kalvor-windows); later runs
#            reuse them
#   cli      the computations, the command-line programs and their tests for x86-64,
#            the tests run under Wine (needs all of those but Qt; what CI runs)
#   gui      all four programs and every test suite (the windows offscreen), plus one
#            run of each window on a virtual display, driven as a user would (a word
#            typed, the buttons pressed), with a screenshot in build/windows/screenshots
#            (deps first)
#   package  the portable zip and the NSIS setup program, each checked under Wine in a
#            fresh prefix of its own (after gui)
#   i686     for 32-bit Windows (2 GiB of address space): the computations, the
#            command-line programs and their tests, run under Wine's 32-bit loader in a
#            32-bit prefix, where what does not fit in 2 GiB is refused; then the two
#            programs as a portable zip, checked in a fresh 32-bit prefix (GMP,
#            GoogleTest, MPFR and FLINT for i686 are built into KV_WINDOWS_DEPS first)
# Without a STAGE: gui, package. Everything lands in build/windows/ (x64/, x64-cli/,
# i686/, the zips, the setup, screenshots/). KV_JOBS sets
# the number of build and test jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${KV_JOBS:-$(nproc)}
deps=${KV_WINDOWS_DEPS:-$HOME/.cache/kalvor-windows}
out=$root/build/windows
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(gui package)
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
  local wanted=() package
  for package in "$@"; do
    ls -d "$deps"/src/"$package"-*/ >/dev/null 2>&1 || wanted+=("$package")
  done
  [ ${#wanted[@]} -gt 0 ] || return 0
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local debian=/etc/apt/sources.list.d/debian.sources
    [ -e "$debian" ] || { echo "cross-windows: no $debian to derive a deb-src entry from" >&2; exit 1; }
    log "adding a deb-src entry for Debian's archive"
    sed 's/^Types: deb$/Types: deb-src/' "$debian" |
      "${sudo[@]}" tee /etc/apt/sources.list.d/kalvor-deb-src.sources >/dev/null
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
  fi
  chmod 777 "$deps/src"  # apt's own download user writes there
  log "fetching the sources of ${wanted[*]}"
  (cd "$deps/src" && apt-get source "${wanted[@]}")
}

# A library with an autotools build as a DLL into the architecture's prefix, once:
# autotools_dll NAME ARCH SOURCE [CONFIGURE-ARGUMENT...]
autotools_dll() {
  local name=$1 arch=$2 src=$3 prefix=$deps/$2
  shift 3
  [ -e "$prefix/.$name-complete" ] && return
  local build=$deps/build/$name-$arch
  rm -rf "$build" && mkdir -p "$build"
  log "building $name for $arch"
  (cd "$build" &&
    CC=$arch-w64-mingw32-gcc-posix "$src/configure" --host=$arch-w64-mingw32 \
      --prefix="$prefix" --enable-shared --disable-static "$@" >configure.log &&
    make -j "$jobs" >make.log && make install >install.log)
  touch "$prefix/.$name-complete"
}

# GMP as a DLL, so that the programs link it dynamically as its licence prefers.
build_gmp() {
  local src
  src=$(ls -d "$deps"/src/gmp-*/ | head -1)
  # Debian's source leaves out the manual; configure only wants its Makefile.
  if [ ! -e "$src/doc/Makefile.in" ]; then
    mkdir -p "$src/doc"
    printf 'all install install-data install-exec check clean distclean uninstall:\n' \
      >"$src/doc/Makefile.in"
  fi
  autotools_dll gmp "$1" "$src"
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

# MPFR, which FLINT needs, as a DLL beside GMP's.
build_mpfr() {
  autotools_dll mpfr "$1" "$(ls -d "$deps"/src/mpfr4-*/ | head -1)" --with-gmp="$deps/$1"
}

# FLINT as a DLL (libflint-17.dll), which the exact count loads when a product first
# needs its threaded FFT. Its own configure cannot cross-compile (it asks uname); its
# CMake build can, and runs its few test programs under Wine (the toolchain's emulator).
# Without POPCNT: Windows 10 runs on processors that lack it. Every symbol is exported:
# FLINT marks most of its functions for export but not all the exact count looks up at
# run time (flint_version), and a DLL with marked ones exports only those.
build_flint() {
  local arch=$1 prefix=$deps/$1
  [ -e "$prefix/.flint-complete" ] && return
  local src build=$deps/build/flint-$arch
  src=$(ls -d "$deps"/src/flint-*/ | head -1)
  log "building FLINT for $arch (a few minutes)"
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" \
    -DKV_MINGW_ARCH="$arch" -DKV_WINDOWS_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DBUILD_TESTING=OFF -DWITH_NTL=OFF -DHAS_FLAG_MPOPCNT=OFF -DFLINT_USES_POPCNT=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--export-all-symbols \
    >"$deps/build/flint-$arch-configure.log"
  cmake --build "$build" -j "$jobs" >"$deps/build/flint-$arch-build.log"
  cmake --install "$build" >/dev/null
  touch "$prefix/.flint-complete"
}

# The libraries the computations and their tests need, for ARCH.
build_libraries() {
  fetch_sources gmp googletest mpfr4 flint
  build_gmp "$1"
  build_googletest "$1"
  build_mpfr "$1"
  build_flint "$1"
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
  fetch_sources qt6-base
  build_libraries x86_64
  build_qt
}

# Wine's 32-bit loader (wine32, from Debian's i386 architecture, which is added to dpkg's
# foreign architectures on first use): the setup program is a 32-bit program, and so are
# the i686 builds.
need_wine32() {
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" && return
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding i386 to dpkg's foreign architectures for Wine's 32-bit loader"
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y \
    --no-install-recommends wine32:i386
}

# Under Wine on a loaded machine a test process whose tests have all passed now and then
# hangs or crashes on its way out (seen with the window tests, never in their own
# checks): such a test gets a second run, and ctest's log names it.
wine_ctest() { ctest --repeat until-pass:2 --output-on-failure --timeout 1200 -j "$jobs" "$@"; }

# Each test that the last run in BUILD-DIR skipped, with the reason it gave (ctest lists
# their names only): skip_reasons BUILD-DIR
skip_reasons() {
  local log=$1/Testing/Temporary/LastTest.log
  [ -e "$log" ] || return 0
  tr -d '\r' <"$log" | awk '/^\[ RUN      \] /{name = $4} /: Skipped$/{getline reason; print "cross-windows: skipped " name ": " reason}' | sort -u
}

version=$(sed -n 's/^project(kalvor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
wine_run=(sh "$root/cmake/wine-run.sh")

# configure_windows ARCH BUILD-DIR [CMAKE-ARGUMENT...]
configure_windows() {
  local arch=$1 build=$2 prefix=$deps/$1
  shift 2
  cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-w64.cmake -DKV_MINGW_ARCH="$arch" \
    -DKV_WINDOWS_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DKV_WARNINGS_AS_ERRORS=ON -DKV_BUILD_BENCH=OFF -DKV_WITH_FLINT=ON "$@" >/dev/null
  # The tests' Wine prefix, made once before the test discovery runs in parallel.
  "${wine_run[@]}" "$prefix" "$arch-w64-mingw32" wineboot -i >/dev/null 2>&1
}

# The computations and command-line programs with their tests: GMP and GoogleTest only.
stage_cli() {
  build_libraries x86_64
  configure_windows x86_64 "$out/x64-cli" -DKV_BUILD_GUI=OFF
  cmake --build "$out/x64-cli" -j "$jobs"
  log "the computations' and command-line programs' tests under Wine"
  wine_ctest --test-dir "$out/x64-cli"
  skip_reasons "$out/x64-cli"
}

# A press of the mouse at client coordinates X Y of WINDOW, held briefly: Wine loses a
# press and release in one instant. press_at WINDOW X Y [SECONDS-AFTER]
press_at() {
  xdotool mousemove --window "$1" "$2" "$3"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep "${4:-1}"
}

# Each window driven as a user drives it before its screenshot, at its controls' places:
# kalvor gets a word of sixteen letters, then create (the sort takes seconds under Wine),
# count, count VL and Button3; vesmora gets abcd and its button.
drive_kalvor() {
  local window
  window=$(xdotool search --name '^Form1$' | head -1)
  press_at "$window" 240 14
  xdotool key ctrl+a type --delay 5 abcdefghijklmnop
  press_at "$window" 340 15 15
  press_at "$window" 45 16
  press_at "$window" 45 40 2
  press_at "$window" 533 20
}
drive_vesmora() {
  local window
  window=$(xdotool search --name '^Form1$' | head -1)
  press_at "$window" 340 26
  xdotool key ctrl+a type --delay 5 abcd
  press_at "$window" 170 116 5
}

# A window program on a virtual display under Wine, with Windows' own platform and
# style, and a screenshot of the screen, after DRIVER (a function above, or - for none) has
# run: screenshot PROGRAM.exe OUT.png DRIVER [WINE-RUN...]
screenshot() {
  local program=$1 shot=$2 driver=$3
  shift 3
  local run=("$@")
  local display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  sleep 1
  DISPLAY=$display QT_QPA_PLATFORM= "${run[@]}" "$program" >/dev/null 2>&1 &
  local app=$!
  # Wine's first window on a display takes a while, longer in a fresh prefix: wait for
  # the program's window to be mapped, then for it to be drawn.
  local name waited=0
  name=$(basename "$program" .exe)
  # Wine names its X windows by the program's file; the form is the large one.
  until DISPLAY=$display xwininfo -root -tree 2>/dev/null |
    grep -qE "\(\"$name\.exe\" \"$name\.exe\"\) +[0-9]{3,}x[0-9]{3,}"; do
    if [ "$waited" -ge 120 ] || ! kill -0 "$app" 2>/dev/null; then
      kill "$app" "$xvfb" 2>/dev/null || true
      echo "cross-windows: no window of $name appeared under Wine" >&2
      return 1
    fi
    sleep 1
    waited=$((waited + 1))
  done
  sleep 3
  if [ "$driver" != - ]; then DISPLAY=$display "$driver"; fi
  DISPLAY=$display import -window root "$shot"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  log "saved $shot (the window appeared after ${waited} s)"
}

# All four programs and every test suite, the windows offscreen, then one run of each
# window on a virtual display, driven.
stage_gui() {
  stage_deps
  configure_windows x86_64 "$out/x64" -DKV_BUILD_GUI=ON -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  cmake --build "$out/x64" -j "$jobs"
  log "every test suite under Wine, the windows offscreen"
  wine_ctest --test-dir "$out/x64"
  skip_reasons "$out/x64"
  mkdir -p "$out/screenshots"
  local prefix=$deps/x86_64
  for program in kalvor vesmora; do
    screenshot "$out/x64/$program/$program.exe" "$out/screenshots/$program-build.png" \
      "drive_$program" "${wine_run[@]}" "$prefix" x86_64-w64-mingw32
  done
}

# The DLLs a Windows program or DLL of ARCH imports, by name: imports ARCH FILE
imports() { "$1-w64-mingw32-objdump" -p "$2" | sed -n 's/^\s*DLL Name: //p'; }

# Puts beside FILE... in FOLDER every DLL they import, and what those import in turn, from
# the libraries built here or MinGW's runtime for ARCH; the system's own DLLs are left to
# Windows. Then strips them all: Debian's MinGW runtime and our Qt build carry their
# symbols (libstdc++ alone is 23 MB with them). add_dlls ARCH FOLDER FILE...
add_dlls() {
  local arch=$1 folder=$2
  shift 2
  local search=("$deps/$arch/bin" "/usr/lib/gcc/$arch-w64-mingw32/12-posix" "/usr/$arch-w64-mingw32/lib")
  local pending=("$@") name
  while [ ${#pending[@]} -gt 0 ]; do
    local next=()
    for file in "${pending[@]}"; do
      for name in $(imports "$arch" "$file"); do
        [ -e "$folder/$name" ] && continue
        for dir in "${search[@]}"; do
          if [ -e "$dir/$name" ]; then
            cp "$dir/$name" "$folder/"
            next+=("$folder/$name")
            break
          fi
        done
      done
    done
    pending=("${next[@]}")
  done
  find "$folder" \( -name '*.exe' -o -name '*.dll' \) -exec "$arch-w64-mingw32-strip" --strip-unneeded {} +
}

# FLINT's and MPFR's licences, and where their sources come from (for SOURCES.txt).
copy_flint_licences() {
  local flint_src mpfr_src
  flint_src=$(ls -d "$deps"/src/flint-*/ | head -1)
  mpfr_src=$(ls -d "$deps"/src/mpfr4-*/ | head -1)
  cp "$flint_src/LICENSE" "$1/FLINT-LGPL-2.1.txt"
  cp "$mpfr_src/COPYING.LESSER" "$1/MPFR-LGPL-3.0.txt"
  cp "$mpfr_src/COPYING" "$1/MPFR-GPL-3.0.txt"
}
flint_sources() {
  local flint_version mpfr_version
  flint_version=$(cd "$(ls -d "$deps"/src/flint-*/ | head -1)" && dpkg-parsechangelog -S Version)
  mpfr_version=$(cd "$(ls -d "$deps"/src/mpfr4-*/ | head -1)" && dpkg-parsechangelog -S Version)
  cat <<FLINT
- FLINT $flint_version (libflint-17.dll, loaded when an exact count first multiplies
  numbers large enough for its threaded FFT): LGPL 2.1 or later (FLINT-LGPL-2.1.txt),
  and MPFR $mpfr_version (libmpfr-6.dll), which it uses: LGPL 3 or later
  (MPFR-LGPL-3.0.txt, MPFR-GPL-3.0.txt). Both built unchanged from Debian 12's source
  packages: "apt-get source flint=$flint_version mpfr4=$mpfr_version", or
  https://snapshot.debian.org/package/flint/$flint_version/ and
  https://snapshot.debian.org/package/mpfr4/$mpfr_version/
FLINT
}

# The portable folder: the four programs, the DLLs they need beside them (Qt's, GMP's,
# MinGW's runtime), Qt's Windows platform and style plugins, the form's font, and the
# licences with where the sources come from.
make_portable() {
  local folder=$1 prefix=$deps/x86_64
  rm -rf "$folder"
  mkdir -p "$folder/platforms" "$folder/styles" "$folder/fonts" "$folder/licences"
  for program in kalvor kalvor-cli vesmora vesmora-cli; do
    cp "$out/x64/${program%-cli}/$program.exe" "$folder/"
  done
  cp "$prefix/plugins/platforms/qwindows.dll" "$folder/platforms/"
  cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
  # FLINT is loaded at run time, so no program imports it: it goes in by name, and what it
  # imports (MPFR) with it.
  cp "$prefix/bin/libflint-17.dll" "$folder/"
  add_dlls x86_64 "$folder" "$folder"/*.exe "$folder"/*.dll "$folder"/platforms/*.dll \
    "$folder"/styles/*.dll
  cp /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf "$folder/fonts/"
  local qt_src gmp_src
  qt_src=$(ls -d "$deps"/src/qt6-base-*/ | head -1)
  gmp_src=$(ls -d "$deps"/src/gmp-*/ | head -1)
  cp LICENSE "$folder/LICENSE.txt"
  cp "$qt_src/LICENSES/LGPL-3.0-only.txt" "$folder/licences/Qt-LGPL-3.0.txt"
  cp "$qt_src/LICENSES/GPL-3.0-only.txt" "$folder/licences/GPL-3.0.txt"
  cp "$gmp_src/COPYING.LESSERv3" "$folder/licences/GMP-LGPL-3.0.txt"
  cp "$gmp_src/COPYINGv2" "$folder/licences/GMP-GPL-2.0.txt"
  copy_flint_licences "$folder/licences"
  cp /usr/share/doc/fonts-liberation2/copyright "$folder/licences/LiberationSans-OFL.txt"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$folder/licences/MinGW-GCC-runtime.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$folder/licences/MinGW-w64-winpthreads.txt"
  local qt_version gmp_version
  qt_version=$(cd "$qt_src" && dpkg-parsechangelog -S Version)
  gmp_version=$(cd "$gmp_src" && dpkg-parsechangelog -S Version)
  cat >"$folder/licences/SOURCES.txt" <<SOURCES
kalvor and vesmora $version for 64-bit Windows

The programs are under the MIT License (LICENSE.txt). They link these libraries
dynamically; each DLL in this folder may be replaced by another build of it:

- Qt $qt_version (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\\qwindows.dll,
  styles\\qwindowsvistastyle.dll): LGPL 3 (Qt-LGPL-3.0.txt, GPL-3.0.txt). Built unchanged
  from Debian 12's source package qt6-base $qt_version with MinGW-w64:
  "apt-get source qt6-base=$qt_version" on Debian 12, or
  https://snapshot.debian.org/package/qt6-base/$qt_version/
- GMP $gmp_version (libgmp-10.dll): LGPL 3 or GPL 2 (GMP-LGPL-3.0.txt, GMP-GPL-2.0.txt),
  built unchanged from Debian 12's source package gmp $gmp_version:
  "apt-get source gmp=$gmp_version", or https://snapshot.debian.org/package/gmp/$gmp_version/
$(flint_sources)
- The GCC runtime (libstdc++-6.dll, libgcc_s_seh-1.dll): GPL 3 with the GCC Runtime
  Library Exception, and winpthreads (libwinpthread-1.dll): MIT-style; both from
  Debian 12's MinGW-w64 packages (MinGW-GCC-runtime.txt, MinGW-w64-winpthreads.txt).
- Liberation Sans (fonts\\LiberationSans-Regular.ttf): SIL Open Font License 1.1
  (LiberationSans-OFL.txt), from Debian 12's fonts-liberation2.

scripts/cross-windows.sh in the project's sources builds this folder from those sources.
SOURCES
}

# The NSIS uninstaller removes exactly what the setup installed: the list is written
# from the folder, files first, then the folders deepest first.
write_uninstall_list() {
  local folder=$1 list=$2
  (cd "$folder" &&
    find . -type f | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|' &&
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') >"$list"
}

# The checks run in a fresh 64-bit Wine prefix of their own, so that what is checked owes
# nothing to the build's; its 32-bit half runs the setup program (NSIS makes 32-bit
# ones). wine64 and wine32 name the loaders: Debian's wine command takes the 32-bit one
# for everything once wine32 is installed.
wine64() { WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 "$@"; }
wine32() { WINELOADER=/usr/lib/wine/wine /usr/lib/wine/wine "$@"; }
fresh_prefix() {
  rm -rf "$1"
  WINEPREFIX=$1 WINEARCH=win64 wine64 wineboot -i >/dev/null 2>&1
}

expect_output() {
  local what=$1 expected=$2
  shift 2
  local got
  got=$("$@" 2>&1 | tr -d '\r')
  if [ "$got" != "$expected" ]; then
    echo "cross-windows: $what gave \"$got\", expected \"$expected\"" >&2
    exit 1
  fi
  log "$what: $got"
}

stage_package() {
  need_wine32
  local name=kalvor-$version-windows-x64
  local folder=$out/$name
  make_portable "$folder"
  rm -f "$out/$name.zip"
  (cd "$out" && zip -qr "$name.zip" "$name")
  write_uninstall_list "$folder" "$out/uninstall-files.nsh"
  makensis -V2 -DVERSION="$version" -DSOURCE="$folder" -DOUTFILE="$out/$name-setup.exe" \
    -DFILELIST="$out/uninstall-files.nsh" packaging/windows/setup.nsi
  log "wrote $out/$name.zip ($(du -h "$out/$name.zip" | cut -f1)) and $name-setup.exe ($(du -h "$out/$name-setup.exe" | cut -f1))"

  # The zip, unpacked into a fresh prefix's drive C, runs from its folder alone.
  local check=$out/wine-check
  fresh_prefix "$check"
  local drive=$check/drive_c
  (cd "$drive" && unzip -q "$out/$name.zip")
  export WINEPREFIX=$check
  expect_output "the zip's kalvor-cli count Äbc" "8" wine64 "$drive/$name/kalvor-cli.exe" count Äbc
  expect_output "the zip's vesmora-cli --count abc" "abc: 16" \
    wine64 "$drive/$name/vesmora-cli.exe" --count abc
  expect_output "the zip's kalvor --version" "kalvor $version" wine64 "$drive/$name/kalvor.exe" --version
  mkdir -p "$out/screenshots"
  screenshot "$drive/$name/kalvor.exe" "$out/screenshots/kalvor-zip.png" - wine64
  screenshot "$drive/$name/vesmora.exe" "$out/screenshots/vesmora-zip.png" - wine64

  # The setup, silent: installed, run, uninstalled, nothing left.
  wine32 "$out/$name-setup.exe" /S
  local installed="$drive/Program Files/kalvor"
  local menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/kalvor"
  [ -e "$installed/kalvor.exe" ] && [ -e "$menu/kalvor.lnk" ] && [ -e "$menu/vesmora.lnk" ] ||
    { echo "cross-windows: the setup did not install the programs and their entries" >&2; exit 1; }
  log "the setup installed $(find "$installed" -type f | wc -l) files and the Start-menu entries"
  expect_output "the installed kalvor-cli count abcd" "16" wine64 "$installed/kalvor-cli.exe" count abcd
  expect_output "the installed vesmora --version" "vesmora $version" wine64 "$installed/vesmora.exe" --version
  screenshot "$installed/kalvor.exe" "$out/screenshots/kalvor-installed.png" - wine64
  wine64 reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kalvor' /v DisplayName |
    grep -q "kalvor and vesmora" || { echo "cross-windows: no uninstall entry" >&2; exit 1; }
  # The uninstaller copies itself away and returns at once: wait for it to finish.
  wine64 "$installed/uninstall.exe" /S
  for _ in $(seq 60); do
    [ -e "$installed" ] || [ -e "$menu" ] || break
    sleep 1
  done
  if [ -e "$installed" ] || [ -e "$menu" ] ||
     wine64 reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kalvor' >/dev/null 2>&1; then
    echo "cross-windows: the uninstaller left something behind" >&2
    exit 1
  fi
  log "uninstalled: no files, Start-menu entries or registry entry left"
  # Only this prefix's own Wine server ends here.
  WINEPREFIX=$check wineserver -k 2>/dev/null || true
  unset WINEPREFIX
}

# 32-bit Windows, where a process has 2 GiB of address space, under Wine's 32-bit loader
# in a 32-bit prefix: the computations, both command-line programs and every test suite
# but the windows'. There the product tree's leaves and the arrangement count take the
# 128-bit integer of platform/wide_uint.h, the memory needs are reckoned in 64 bits and
# refused beyond size_t, and the vector kernels are left out (the portable kernel counts;
# their tests skip, saying so). The programs' test of the refusals within 2 GiB runs here
# only. No windows for 32-bit Windows: they would need a second Qt build.
stage_i686() {
  need_wine32
  build_libraries i686
  configure_windows i686 "$out/i686" -DKV_BUILD_GUI=OFF
  cmake --build "$out/i686" -j "$jobs"
  log "the 32-bit computations' and command-line programs' tests under Wine"
  wine_ctest --test-dir "$out/i686"
  skip_reasons "$out/i686"
  package_i686
}

# A refusal is what expect_output checks here, not a failure of the script.
refused() { "$@" || true; }

# The 32-bit command-line programs as a portable zip: both programs, GMP's and MinGW's
# runtime DLLs, the licences and where the sources come from; checked under Wine's 32-bit
# loader in a fresh 32-bit prefix of its own (the check's prefix is built from nothing,
# so that what is checked owes nothing to the build's).
package_i686() {
  local name=kalvor-$version-windows-x86-cli
  local folder=$out/$name
  rm -rf "$folder"
  mkdir -p "$folder/licences"
  cp "$out/i686/kalvor/kalvor-cli.exe" "$out/i686/vesmora/vesmora-cli.exe" "$folder/"
  cp "$deps/i686/bin/libflint-17.dll" "$folder/"  # loaded at run time (see make_portable)
  add_dlls i686 "$folder" "$folder"/*.exe "$folder"/*.dll
  local gmp_src gmp_version
  gmp_src=$(ls -d "$deps"/src/gmp-*/ | head -1)
  gmp_version=$(cd "$gmp_src" && dpkg-parsechangelog -S Version)
  cp LICENSE "$folder/LICENSE.txt"
  cp "$gmp_src/COPYING.LESSERv3" "$folder/licences/GMP-LGPL-3.0.txt"
  cp "$gmp_src/COPYINGv2" "$folder/licences/GMP-GPL-2.0.txt"
  copy_flint_licences "$folder/licences"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$folder/licences/MinGW-GCC-runtime.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$folder/licences/MinGW-w64-winpthreads.txt"
  cat >"$folder/licences/SOURCES.txt" <<SOURCES
kalvor-cli and vesmora-cli $version for 32-bit Windows

The programs are under the MIT License (LICENSE.txt). They link these libraries
dynamically; each DLL in this folder may be replaced by another build of it:

- GMP $gmp_version (libgmp-10.dll): LGPL 3 or GPL 2 (GMP-LGPL-3.0.txt, GMP-GPL-2.0.txt),
  built unchanged from Debian 12's source package gmp $gmp_version:
  "apt-get source gmp=$gmp_version", or https://snapshot.debian.org/package/gmp/$gmp_version/
$(flint_sources)
- The GCC runtime (libstdc++-6.dll, libgcc_s_dw2-1.dll): GPL 3 with the GCC Runtime
  Library Exception, and winpthreads (libwinpthread-1.dll): MIT-style; both from
  Debian 12's MinGW-w64 packages (MinGW-GCC-runtime.txt, MinGW-w64-winpthreads.txt).

scripts/cross-windows.sh in the project's sources builds this folder from those sources.
SOURCES
  rm -f "$out/$name.zip"
  (cd "$out" && zip -qr "$name.zip" "$name")
  log "wrote $out/$name.zip ($(du -h "$out/$name.zip" | cut -f1))"

  local check=$out/wine-check-i686
  rm -rf "$check"
  WINEPREFIX=$check WINEARCH=win32 wine32 wineboot -i >/dev/null 2>&1
  local drive=$check/drive_c
  (cd "$drive" && unzip -q "$out/$name.zip")
  export WINEPREFIX=$check
  expect_output "the 32-bit zip's kalvor-cli count Äbc" "8" wine32 "$drive/$name/kalvor-cli.exe" count Äbc
  expect_output "the 32-bit zip's vesmora-cli --count abc" "abc: 16" \
    wine32 "$drive/$name/vesmora-cli.exe" --count abc
  expect_output "the 32-bit zip's kalvor-cli create of 28 letters" \
    "kalvor-cli: Zu wenig Arbeitsspeicher" \
    refused wine32 "$drive/$name/kalvor-cli.exe" create abcdefghijklmnopqrstuvwxyzäö
  WINEPREFIX=$check wineserver -k 2>/dev/null || true
  unset WINEPREFIX
}

for stage in "${stages[@]}"; do
  case "$stage" in
    deps) stage_deps ;;
    cli) stage_cli ;;
    gui) stage_gui ;;
    package) stage_package ;;
    i686) stage_i686 ;;
    *)
      echo "cross-windows: unknown stage \"$stage\"" >&2
      exit 2
      ;;
  esac
done

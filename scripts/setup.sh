#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs, and only those:
#   scripts/setup.sh [SET...]        (without a SET: build and tests)
#   build       compiler, CMake, Ninja, Qt Widgets, ICU, GMP, FLINT, help2man for the manual
#               pages, and the font the windows show
#   tests       GoogleTest, clang-format for the format check, and for the screen
#               reader's test the accessibility bus, a D-Bus session, a virtual display
#               and the AT-SPI client library for Python
#   check       the validators of the desktop entries and metainfo
#   clang       clang and its sanitizer and libFuzzer runtimes (the ubsan and fuzz presets)
#   screenshot  a virtual display and ImageMagick's import
#   package     dpkg-shlibdeps, file (CPack needs both) and lintian
#   roundtrip   a virtual display and xwininfo, to see the installed window open
#   cross       the aarch64 cross compiler and qemu user emulation
#   icons       rsvg-convert, to render the icons' PNG sizes
#   windows     MinGW-w64 (posix threads) for x86-64 and i686, Wine, NSIS, what building
#               Qt and GMP from Debian's sources needs (Qt's host tools, m4, dpkg-dev),
#               zip, a virtual display and xdotool for the screenshots (scripts/cross-windows.sh)
# Packages already present are left alone. As root it installs; with sudo it asks sudo;
# otherwise it prints the apt-get line to run and fails. KV_SKIP_SETUP=1 skips it all
# (for machines set up by other means).
set -euo pipefail

if [ -n "${KV_SKIP_SETUP:-}" ]; then exit 0; fi

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(build tests)

packages=()
for set in "${sets[@]}"; do
  case "$set" in
    build)
      # the windows' font, Liberation Sans, and its fallback, DejaVu Sans Condensed
      packages+=(g++ cmake ninja-build qt6-base-dev libicu-dev libgmp-dev libflint-dev help2man
                 fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra) ;;
    tests) packages+=(libgtest-dev clang-format at-spi2-core dbus-daemon xvfb xauth python3-gi
                      gir1.2-atspi-2.0) ;;
    check) packages+=(desktop-file-utils appstream) ;;
    # The runtimes are only recommended by clang, which --no-install-recommends skips.
    clang) packages+=(clang libclang-rt-14-dev) ;;
    screenshot) packages+=(xvfb xauth imagemagick xdotool) ;;
    package) packages+=(dpkg-dev file lintian) ;;
    roundtrip) packages+=(xvfb xauth x11-utils) ;;
    cross) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
    icons) packages+=(librsvg2-bin) ;;
    windows)
      packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine nsis
                 cmake ninja-build qt6-base-dev-tools m4 dpkg-dev zip unzip
                 fonts-liberation2 xvfb xauth x11-utils imagemagick xdotool) ;;
    *)
      echo "setup: unknown set \"$set\"" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    case " ${missing[*]} " in *" $p "*) ;; *) missing+=("$p") ;; esac
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

install_line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: these Debian packages are missing: ${missing[*]}" >&2
  echo "setup: run as root, then try again:" >&2
  echo "  apt-get update && $install_line" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Other builds on the machine may hold apt's lock for a while; wait for it.
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"

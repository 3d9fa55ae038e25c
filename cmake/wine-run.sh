#!/bin/sh
# Runs a Windows program under Wine for the build and ctest (the MinGW toolchain file's
# emulator): wine-run.sh PREFIX TRIPLE PROGRAM [ARGUMENT...]. Wine finds the DLLs through
# WINEPATH: those built into PREFIX/bin (GMP's, Qt's) and MinGW's runtime; Qt finds its
# plugins in PREFIX/plugins. Each architecture has a Wine prefix of its own beside PREFIX
# (unless WINEPREFIX is set): a 64-bit one, and for i686 a 32-bit one, as a 32-bit
# Windows is. Wine's loader is named for the architecture: Debian's wine command takes
# the 32-bit one for everything once wine32 is installed. Debug channels stay silent.
prefix=$1 triple=$2
shift 2
case "$triple" in
  i686-*) loader=/usr/lib/wine/wine WINEARCH=win32 ;;
  *) loader=/usr/lib/wine/wine64 WINEARCH=win64 ;;
esac
WINEPREFIX=${WINEPREFIX:-$prefix-wine}
WINELOADER=$loader
WINEPATH="Z:$prefix/bin;Z:/usr/lib/gcc/$triple/12-posix;Z:/usr/$triple/lib${WINEPATH:+;$WINEPATH}"
WINEDEBUG=${WINEDEBUG:--all}
QT_PLUGIN_PATH=${QT_PLUGIN_PATH:-Z:$prefix/plugins}
export WINEARCH WINEPREFIX WINELOADER WINEPATH WINEDEBUG QT_PLUGIN_PATH
exec "$loader" "$@"

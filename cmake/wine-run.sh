#!/bin/sh
# Runs a Windows program under Wine for the build and ctest (the MinGW toolchain file's
# emulator): wine-run.sh PREFIX TRIPLE PROGRAM [ARGUMENT...]. Wine finds the DLLs through
# WINEPATH: those built into PREFIX/bin (GMP's, Qt's) and MinGW's runtime; Qt finds its
# plugins in PREFIX/plugins. Wine's debug channels stay silent.
prefix=$1 triple=$2
shift 2
WINEPATH="Z:$prefix/bin;Z:/usr/lib/gcc/$triple/12-posix;Z:/usr/$triple/lib${WINEPATH:+;$WINEPATH}"
WINEDEBUG=${WINEDEBUG:--all}
QT_PLUGIN_PATH=${QT_PLUGIN_PATH:-Z:$prefix/plugins}
export WINEPATH WINEDEBUG QT_PLUGIN_PATH
exec wine "$@"

# Cross build for 64-bit Arm with Debian's aarch64 cross compiler. Libraries come from
# Debian's arm64 packages unpacked into KV_SYSROOT (scripts/cross-arm64.sh does that);
# the C and C++ runtime come with the cross compiler. Programs run under qemu user
# emulation, so ctest and GoogleTest's test discovery work as on the machine itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT KV_SYSROOT)
  set(KV_SYSROOT "$ENV{KV_SYSROOT}")
endif()
if(NOT KV_SYSROOT)
  message(FATAL_ERROR "KV_SYSROOT: the folder with the arm64 packages unpacked")
endif()
set(KV_SYSROOT "${KV_SYSROOT}" CACHE PATH "arm64 packages unpacked")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KV_SYSROOT)
set(CMAKE_FIND_ROOT_PATH "${KV_SYSROOT}" /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64 -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=${KV_SYSROOT}/usr/lib/aarch64-linux-gnu)
# The linker finds the libraries' own dependencies (libicudata behind libicuuc) there.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${KV_SYSROOT}/usr/lib/aarch64-linux-gnu")

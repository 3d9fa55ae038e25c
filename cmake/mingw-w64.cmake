# Cross build for Windows with Debian's MinGW-w64, the posix-thread variant (the win32
# variant has no std::thread). KV_MINGW_ARCH picks x86_64 (the default) or i686. The
# libraries built for Windows (GMP, GoogleTest, Qt) live under KV_WINDOWS_PREFIX;
# scripts/cross-windows.sh builds them from Debian's sources. Programs and tests run
# under Wine, so ctest and GoogleTest's test discovery work as on Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT KV_MINGW_ARCH)
  set(KV_MINGW_ARCH "$ENV{KV_MINGW_ARCH}")
endif()
if(NOT KV_MINGW_ARCH)
  set(KV_MINGW_ARCH x86_64)
endif()
set(KV_MINGW_ARCH "${KV_MINGW_ARCH}" CACHE STRING "x86_64 or i686")
if(NOT KV_WINDOWS_PREFIX)
  set(KV_WINDOWS_PREFIX "$ENV{KV_WINDOWS_PREFIX}")
endif()
set(KV_WINDOWS_PREFIX "${KV_WINDOWS_PREFIX}" CACHE PATH "libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KV_MINGW_ARCH KV_WINDOWS_PREFIX)

set(CMAKE_SYSTEM_PROCESSOR ${KV_MINGW_ARCH})
set(KV_MINGW_TRIPLE ${KV_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${KV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KV_MINGW_TRIPLE})
if(KV_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${KV_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and tests run under Wine (Debian's wine picks its 32-bit or 64-bit loader).
set(CMAKE_CROSSCOMPILING_EMULATOR
    sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh "${KV_WINDOWS_PREFIX}" ${KV_MINGW_TRIPLE})

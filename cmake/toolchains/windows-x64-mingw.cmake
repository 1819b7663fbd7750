# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building for 64-bit Windows on Debian with MinGW-w64 (the POSIX-thread compilers, for std::thread), tests
# run under Wine. Everything is linked statically, so the binaries need nothing but Windows' own DLLs.
#
#   cmake -S . -B build-win --toolchain cmake/toolchains/windows-x64-mingw.cmake -DVELKOR_WINDOWS_DEPS=<prefix>
#
# VELKOR_WINDOWS_DEPS is where scripts/windows-deps.sh installed the libraries Debian has no MinGW package for
# (libpng, libjpeg-turbo, FLAC, Ogg).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(VELKOR_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libraries (scripts/windows-deps.sh)")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VELKOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLLs beside the binaries: a plug-in bundle is one DLL, and hosts load it from anywhere.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables and tools built here run under Wine (64-bit loader; Debian keeps it out of PATH).
find_program(VELKOR_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELKOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELKOR_WINE})
endif()

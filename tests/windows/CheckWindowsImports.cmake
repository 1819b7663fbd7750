# SPDX-License-Identifier: GPL-3.0-or-later
cmake_minimum_required(VERSION 3.24)
# Fails unless every DLL the bundle's binary (BUNDLE/Contents/x86_64-win/*.vst3), or the executable BINARY, imports
# ships with Windows itself. OBJDUMP is the cross toolchain's objdump.
if(BINARY)
    set(binary "${BINARY}")
else()
    file(GLOB binary "${BUNDLE}/Contents/x86_64-win/*.vst3")
endif()
if(NOT binary)
    message(FATAL_ERROR "no x86_64-win binary in ${BUNDLE}")
endif()
execute_process(COMMAND "${OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${binary}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
    message(FATAL_ERROR "${binary} imports nothing: not a Windows DLL?")
endif()

# Part of every Windows installation since Windows 7 (msvcrt.dll is the system's C library MinGW links against).
set(system
    advapi32 comctl32 comdlg32 crypt32 d2d1 d3d11 dwmapi dwrite dxgi gdi32 imm32 kernel32 msvcrt ole32 oleaut32
    opengl32 rpcrt4 setupapi shell32 shlwapi user32 uxtheme version winmm wininet ws2_32 wsock32)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" lower)
    string(REGEX REPLACE "\\.dll$" "" lower "${lower}")
    list(APPEND imported "${dll}")
    if(NOT lower IN_LIST system AND NOT lower MATCHES "^api-ms-win-")
        list(APPEND foreign "${dll}")
    endif()
endforeach()
if(foreign)
    message(FATAL_ERROR "${binary} imports DLLs that are not part of Windows: ${foreign}")
endif()
message(STATUS "imports only system DLLs: ${imported}")

# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build's packages, made with every build of the Windows tree (a few seconds once the bundles are built)
# or alone:
#
#   cmake --build build-win --target package
#
#   velkor-<version>-win64-setup.exe   installer: both bundles into %CommonProgramFiles%\VST3, velkor-render.exe (once
#                                      the Windows tree builds it), the licences and the uninstaller into
#                                      Program Files\Velkor
#   velkor-<version>-win64-vst3.zip    both bundles at its top, to unpack into %CommonProgramFiles%\VST3
#
# Both hold the same files: the bundles as built, stripped of their symbols (half their size).
find_program(VELKOR_MAKENSIS makensis REQUIRED)

set(VELKOR_WINDOWS_INSTALLER "${CMAKE_BINARY_DIR}/velkor-${PROJECT_VERSION}-win64-setup.exe")
set(VELKOR_WINDOWS_ZIP "${CMAKE_BINARY_DIR}/velkor-${PROJECT_VERSION}-win64-vst3.zip")

set(programFiles "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/debian/copyright")
set(built VelkorChannel_VST3 VelkorBus_VST3)
if(TARGET velkor-render)
    list(APPEND programFiles "$<TARGET_FILE:velkor-render>")
    list(APPEND built velkor-render)
endif()

# The copyright files of the libraries linked in statically, from the Debian packages of the same sources: the
# MinGW-w64 runtime (its C runtime start-up and extensions, and winpthreads, on which the C++ library's threads
# rest), zlib, libpng and libjpeg-turbo in every binary (JUCE's image loaders), FLAC, Ogg and nlohmann/json in
# velkor-render.exe.
set(notices "")
set(noticeSources "MinGW-w64 runtime and winpthreads=mingw-w64-x86-64-dev" "zlib=libz-mingw-w64"
                  "libpng=libpng16-16*" "libjpeg-turbo=libjpeg62-turbo")
if(TARGET velkor-render)
    list(APPEND noticeSources "FLAC=libflac[0-9]*" "Ogg=libogg0" "nlohmann/json=nlohmann-json3-dev")
endif()
foreach(source IN LISTS noticeSources)
    string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${source}")
    set(name "${CMAKE_MATCH_1}")
    file(GLOB found "/usr/share/doc/${CMAKE_MATCH_2}/copyright")
    if(NOT found)
        message(FATAL_ERROR "No copyright file of ${name} (/usr/share/doc/${CMAKE_MATCH_2}): scripts/setup.sh installs it")
    endif()
    list(GET found 0 found)
    list(APPEND notices "${name}=${found}")
endforeach()
list(JOIN notices "|" notices)

# The command that stages files into a folder and makes both packages of them; the installer test makes an older
# version's installer with it too.
function(velkor_windows_packages_command variable version stage installer zip)
    list(JOIN ARGN "|" programFiles)
    set(${variable}
        "${CMAKE_COMMAND}" "-DBUNDLES=${VELKOR_CHANNEL_BUNDLE}|${VELKOR_BUS_BUNDLE}" "-DPROGRAM_FILES=${programFiles}"
        "-DSTAGE=${stage}" "-DINSTALLER=${installer}" "-DZIP=${zip}" "-DNOTICES=${notices}"
        "-DINSTALLER_SCRIPT=${PROJECT_SOURCE_DIR}/cmake/WindowsInstaller.nsi" "-DMAKENSIS=${VELKOR_MAKENSIS}"
        "-DSTRIP=${CMAKE_STRIP}" "-DVERSION=${version}" "-DVENDOR=${VELKOR_VENDOR}"
        -P "${PROJECT_SOURCE_DIR}/cmake/MakeWindowsPackages.cmake"
        PARENT_SCOPE)
endfunction()

velkor_windows_packages_command(makePackages ${PROJECT_VERSION} "${CMAKE_BINARY_DIR}/windows-package"
                                "${VELKOR_WINDOWS_INSTALLER}" "${VELKOR_WINDOWS_ZIP}" ${programFiles})
add_custom_command(
    OUTPUT "${VELKOR_WINDOWS_INSTALLER}" "${VELKOR_WINDOWS_ZIP}"
    COMMAND ${makePackages}
    DEPENDS ${built} ${programFiles} "${PROJECT_SOURCE_DIR}/cmake/MakeWindowsPackages.cmake"
            "${PROJECT_SOURCE_DIR}/cmake/WindowsInstaller.nsi"
    COMMENT "Making the Windows installer and zip"
    VERBATIM)
add_custom_target(package ALL DEPENDS "${VELKOR_WINDOWS_INSTALLER}" "${VELKOR_WINDOWS_ZIP}")
set(VELKOR_WINDOWS_PROGRAM_FILES ${programFiles})

# SPDX-License-Identifier: GPL-3.0-or-later
cmake_minimum_required(VERSION 3.24)
# Runs at build time (cmake/PackagingWindows.cmake): stages the files, then makes the zip of the bundles and the
# installer from that one stage, so the two never differ.
#   BUNDLES          the built VST3 bundle folders, separated by |
#   PROGRAM_FILES    files for Program Files\Velkor (velkor-render.exe, LICENSE, debian/copyright), separated by |
#   NOTICES          name=file pairs, separated by |: the copyright files of the libraries linked in statically
#   STAGE            a scratch folder in the build tree, made anew
#   INSTALLER, ZIP   the packages to write
#   INSTALLER_SCRIPT, MAKENSIS, STRIP, VERSION, VENDOR
string(REPLACE "|" ";" BUNDLES "${BUNDLES}")
string(REPLACE "|" ";" PROGRAM_FILES "${PROGRAM_FILES}")
string(REPLACE "|" ";" NOTICES "${NOTICES}")

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/VST3" "${STAGE}/Velkor")
foreach(bundle IN LISTS BUNDLES)
    file(COPY "${bundle}" DESTINATION "${STAGE}/VST3")
endforeach()
foreach(source IN LISTS PROGRAM_FILES)
    get_filename_component(name "${source}" NAME)
    # The licence texts as Windows users open them: with an extension, and with CRLF line ends.
    if(name STREQUAL "LICENSE" OR name STREQUAL "copyright")
        file(READ "${source}" text)
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE "${STAGE}/Velkor/${name}.txt" "${text}")
    else()
        file(COPY "${source}" DESTINATION "${STAGE}/Velkor")
    endif()
endforeach()

# The binaries carry libraries of other projects inside them (on Linux they are the system's shared libraries):
# their notices go with them. Into each bundle too, with the licence, since the zip holds only the bundles.
string(CONCAT notices "Velkor's Windows binaries contain, linked in statically, the libraries below; each one's "
                      "copyright\nand licence follows, as Debian distributes them. JUCE, the VST3 SDK and the other "
                      "code compiled\ninto them are in copyright.txt. GCC's own runtime (libgcc and libstdc++) is "
                      "linked in too, under the\nGCC Runtime Library Exception, which asks for no notice.\n")
foreach(notice IN LISTS NOTICES)
    string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${notice}")
    file(READ "${CMAKE_MATCH_2}" text)
    string(APPEND notices "\n==============================================================================\n"
                          "${CMAKE_MATCH_1}\n==============================================================================\n\n${text}")
endforeach()
string(REPLACE "\n" "\r\n" notices "${notices}")
file(WRITE "${STAGE}/Velkor/THIRD-PARTY-NOTICES.txt" "${notices}")
file(GLOB bundleFolders LIST_DIRECTORIES true "${STAGE}/VST3/*.vst3")
foreach(bundle IN LISTS bundleFolders)
    file(COPY "${STAGE}/Velkor/LICENSE.txt" "${STAGE}/Velkor/copyright.txt" "${STAGE}/Velkor/THIRD-PARTY-NOTICES.txt"
         DESTINATION "${bundle}/Contents/Resources")
endforeach()

file(GLOB_RECURSE binaries "${STAGE}/VST3/*/Contents/x86_64-win/*.vst3" "${STAGE}/Velkor/*.exe")
foreach(binary IN LISTS binaries)
    execute_process(COMMAND "${STRIP}" --strip-unneeded "${binary}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "could not strip ${binary}")
    endif()
endforeach()

# Both bundles at the zip's top, as they go into the VST3 folder.
file(REMOVE "${ZIP}")
file(GLOB bundleNames RELATIVE "${STAGE}/VST3" "${STAGE}/VST3/*.vst3")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip -- ${bundleNames}
                WORKING_DIRECTORY "${STAGE}/VST3" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "could not write ${ZIP}")
endif()

# The installer's file list, written from the stage: the installer puts exactly these files in place and its
# uninstaller removes exactly these, and then the folders they made if nothing else is left in them, so nothing of
# another maker's in the VST3 folder is touched.
function(windows_path variable path)
    string(REPLACE "/" "\\" path "${path}")
    set(${variable} "${path}" PARENT_SCOPE)
endfunction()
set(install "")
set(uninstall "")
set(kilobytes 0)
set(lastOutPath "")
foreach(part VST3 Velkor)
    if(part STREQUAL "VST3")
        set(target "$COMMONFILES64\\VST3")
    else()
        set(target "$INSTDIR")
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}/${part}" "${STAGE}/${part}/*")
    list(SORT files)
    set(folders "")
    foreach(file IN LISTS files)
        get_filename_component(folder "${file}" DIRECTORY)
        windows_path(winFile "${file}")
        set(outPath "${target}")
        if(folder)
            windows_path(winFolder "${folder}")
            string(APPEND outPath "\\${winFolder}")
        endif()
        if(NOT outPath STREQUAL lastOutPath)
            string(APPEND install "  SetOutPath \"${outPath}\"\n")
            set(lastOutPath "${outPath}")
        endif()
        string(APPEND install "  File \"${STAGE}/${part}/${file}\"\n")
        string(APPEND uninstall "  Delete \"${target}\\${winFile}\"\n")
        while(folder AND NOT folder IN_LIST folders)
            list(APPEND folders "${folder}")
            get_filename_component(folder "${folder}" DIRECTORY)
        endwhile()
        file(SIZE "${STAGE}/${part}/${file}" bytes)
        math(EXPR kilobytes "${kilobytes} + (${bytes} + 1023) / 1024")
    endforeach()
    # Deepest first, so each folder is empty when it is removed.
    list(SORT folders ORDER DESCENDING)
    foreach(folder IN LISTS folders)
        windows_path(winFolder "${folder}")
        string(APPEND uninstall "  RMDir \"${target}\\${winFolder}\"\n")
    endforeach()
endforeach()
file(WRITE "${STAGE}/files.nsh"
     "!macro VelkorInstallFiles\n${install}!macroend\n!macro VelkorUninstallFiles\n${uninstall}!macroend\n")

file(REMOVE "${INSTALLER}")
execute_process(
    COMMAND "${MAKENSIS}" -V2 -NOCD "-DVERSION=${VERSION}" "-DVENDOR=${VENDOR}" "-DOUTFILE=${INSTALLER}"
            "-DFILES=${STAGE}/files.nsh" "-DLICENSE_FILE=${STAGE}/Velkor/LICENSE.txt" "-DSIZE_KB=${kilobytes}"
            "${INSTALLER_SCRIPT}"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "makensis could not make ${INSTALLER}")
endif()

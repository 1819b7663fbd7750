# SPDX-License-Identifier: GPL-3.0-or-later
# Runs at install time (cmake --install, or CPack staging a package): copies the plug-in bundles to where hosts
# look for them. The folders follow the prefix that was asked for, and nothing else:
#   --prefix ~/.local (the per-user install)   ~/.vst3 and ~/.lv2, which hosts search (not ~/.local/lib/vst3)
#   any other prefix, or any staged install     <prefix>/lib/vst3 and <prefix>/lib/lv2
# A package being made must never write outside its staging folder, whatever HOME is: CPack stages into the build
# tree (often under the home folder, never ~/.local itself), other packagers into DESTDIR.
# Expects VELKOR_VST3_BUNDLES and VELKOR_LV2_BUNDLES (lists of built bundle folders).
set(home "$ENV{HOME}")
cmake_path(NORMAL_PATH home)
string(REGEX REPLACE "(.)/$" "\\1" home "${home}")
set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH prefix)
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
if(home AND prefix STREQUAL "${home}/.local" AND "$ENV{DESTDIR}" STREQUAL "")
    set(VST3Folder "${home}/.vst3")
    set(LV2Folder "${home}/.lv2")
else()
    set(VST3Folder "${CMAKE_INSTALL_PREFIX}/lib/vst3")
    set(LV2Folder "${CMAKE_INSTALL_PREFIX}/lib/lv2")
endif()

foreach(kind VST3 LV2)
    foreach(bundle IN LISTS VELKOR_${kind}_BUNDLES)
        file(INSTALL DESTINATION "${${kind}Folder}" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES "${bundle}")
        # Bundles are release builds: always installed stripped, by cmake --install and in packages alike.
        if(CMAKE_STRIP)
            get_filename_component(name "${bundle}" NAME)
            file(GLOB_RECURSE objects "$ENV{DESTDIR}${${kind}Folder}/${name}/*.so")
            foreach(object IN LISTS objects)
                execute_process(COMMAND "${CMAKE_STRIP}" --strip-unneeded "${object}" RESULT_VARIABLE failed)
                if(failed)
                    message(FATAL_ERROR "could not strip ${object}")
                endif()
            endforeach()
        endif()
    endforeach()
endforeach()

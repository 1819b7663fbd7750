# Runs at install time (cmake --install, or CPack staging a package): copies the plug-in bundles to where hosts
# look for them. A prefix inside the user's home puts them in ~/.vst3 and ~/.lv2, which hosts search (they do
# not search ~/.local/lib/vst3); any other prefix in <prefix>/lib/vst3 and <prefix>/lib/lv2, the system folders.
# Expects VELKOR_VST3_BUNDLES and VELKOR_LV2_BUNDLES (lists of built bundle folders).
set(home "$ENV{HOME}")
if(home AND CMAKE_INSTALL_PREFIX MATCHES "^${home}(/|$)")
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

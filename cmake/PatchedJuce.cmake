# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's JUCE with the fixes in cmake/patches applied. The system's module tree is copied into the build
# folder, each patch is applied to that copy (configuring fails if one no longer applies), and JUCE's own CMake
# package is loaded from a copy of Debian's config that points at the patched modules. Nothing is downloaded and
# nothing of JUCE is kept in the repository but the patches.

set(VELKOR_JUCE_CONFIG "" CACHE FILEPATH "Debian's JUCEConfig.cmake (found when empty)")

function(_velkor_locate_system_juce config_var)
    if(VELKOR_JUCE_CONFIG)
        set(${config_var} "${VELKOR_JUCE_CONFIG}" PARENT_SCOPE)
        return()
    endif()
    # A cross build (Windows) has no library architecture of the build machine: Debian's JUCE is still the one.
    file(GLOB candidates
        /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-*/JUCEConfig.cmake
        /usr/lib/*-linux-gnu/cmake/JUCE-*/JUCEConfig.cmake
        /usr/lib/cmake/JUCE-*/JUCEConfig.cmake
        /usr/local/lib/cmake/JUCE-*/JUCEConfig.cmake)
    if(NOT candidates)
        message(FATAL_ERROR "JUCE's CMake package was not found: install juce-modules-source (scripts/setup.sh does)")
    endif()
    list(GET candidates 0 found)
    set(${config_var} "${found}" PARENT_SCOPE)
endfunction()

macro(velkor_find_patched_juce)
    _velkor_locate_system_juce(_velkor_system_config)
    get_filename_component(_velkor_system_config_dir "${_velkor_system_config}" DIRECTORY)
    file(READ "${_velkor_system_config}" _velkor_config_text)
    if(NOT _velkor_config_text MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\"")
        message(FATAL_ERROR "${_velkor_system_config} no longer names its module folder; cmake/PatchedJuce.cmake needs updating")
    endif()
    set(_velkor_system_modules "${CMAKE_MATCH_1}")
    # Debian's modules as they are, for the checks that parts of JUCE are left unpatched.
    set(VELKOR_SYSTEM_JUCE_MODULES "${_velkor_system_modules}")

    set(_velkor_juce_root "${CMAKE_BINARY_DIR}/juce")
    set(_velkor_patched_modules "${_velkor_juce_root}/modules")
    file(GLOB _velkor_patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/patches/*.patch")
    list(SORT _velkor_patches)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_velkor_patches})

    # Redo the copy only when the system JUCE or a patch changed since the last configure.
    set(_velkor_fingerprint "${_velkor_system_config}")
    foreach(_velkor_patch IN LISTS _velkor_patches)
        file(SHA256 "${_velkor_patch}" _velkor_hash)
        string(APPEND _velkor_fingerprint ";${_velkor_patch}=${_velkor_hash}")
    endforeach()
    file(TIMESTAMP "${_velkor_system_modules}/juce_core/juce_core.h" _velkor_modules_time UTC)
    string(APPEND _velkor_fingerprint ";${_velkor_modules_time}")
    set(_velkor_stamp "${_velkor_juce_root}/patched.stamp")
    set(_velkor_previous "")
    if(EXISTS "${_velkor_stamp}")
        file(READ "${_velkor_stamp}" _velkor_previous)
    endif()

    if(NOT _velkor_previous STREQUAL _velkor_fingerprint)
        find_program(VELKOR_PATCH_PROGRAM patch REQUIRED)
        file(REMOVE_RECURSE "${_velkor_juce_root}")
        file(MAKE_DIRECTORY "${_velkor_juce_root}")
        file(COPY "${_velkor_system_modules}/" DESTINATION "${_velkor_patched_modules}")
        foreach(_velkor_patch IN LISTS _velkor_patches)
            execute_process(
                COMMAND "${VELKOR_PATCH_PROGRAM}" -p1 --forward --batch --no-backup-if-mismatch -i "${_velkor_patch}"
                WORKING_DIRECTORY "${_velkor_patched_modules}"
                RESULT_VARIABLE _velkor_result OUTPUT_VARIABLE _velkor_output ERROR_VARIABLE _velkor_output)
            if(NOT _velkor_result EQUAL 0)
                file(REMOVE_RECURSE "${_velkor_juce_root}")
                message(FATAL_ERROR "The JUCE patch ${_velkor_patch} no longer applies to ${_velkor_system_modules}:\n"
                                    "${_velkor_output}")
            endif()
            message(STATUS "JUCE patched: ${_velkor_patch}")
        endforeach()

        # Debian's config, pointed at the patched copy. Its helper includes stay where Debian keeps them.
        set(_velkor_patched_text "${_velkor_config_text}")
        string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${_velkor_system_config_dir}" _velkor_patched_text "${_velkor_patched_text}")
        string(REPLACE "${_velkor_system_modules}" "${_velkor_patched_modules}" _velkor_patched_text "${_velkor_patched_text}")
        if(_velkor_patched_text MATCHES "\"${_velkor_system_modules}[/\"]")
            message(FATAL_ERROR "Could not point ${_velkor_system_config} at the patched modules")
        endif()
        file(WRITE "${_velkor_juce_root}/config/JUCEConfig.cmake" "${_velkor_patched_text}")
        file(COPY "${_velkor_system_config_dir}/JUCEConfigVersion.cmake" DESTINATION "${_velkor_juce_root}/config")
        file(WRITE "${_velkor_stamp}" "${_velkor_fingerprint}")
    endif()

    # A build folder configured before may remember Debian's config folder: point it at ours.
    set(JUCE_DIR "${_velkor_juce_root}/config" CACHE PATH "JUCE's CMake package, patched" FORCE)
    # The package is the build machine's (juceaide runs here), so a cross build's find root does not apply to it.
    find_package(JUCE CONFIG REQUIRED PATHS "${_velkor_juce_root}/config" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT JUCE_MODULES_DIR STREQUAL _velkor_patched_modules)
        message(FATAL_ERROR "JUCE was loaded from ${JUCE_MODULES_DIR}, not from the patched copy")
    endif()
endmacro()

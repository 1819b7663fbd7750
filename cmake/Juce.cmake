# SPDX-License-Identifier: GPL-3.0-or-later
# JUCE from the system (Debian's juce-modules-source) and the settings every JUCE target of ours shares.
include(${CMAKE_CURRENT_LIST_DIR}/PatchedJuce.cmake)
velkor_find_patched_juce()

# The libraries Debian's JUCE takes from the system instead of its own copies. On Linux JUCE links them itself
# (pkg-config); a Windows build takes zlib from Debian's MinGW package and the rest from scripts/windows-deps.sh.
add_library(velkor_juce_system_libraries INTERFACE)
if(WIN32)
    # Not zlib's DLL: nothing but Windows' own DLLs beside the bundles.
    find_library(VELKOR_STATIC_ZLIB libz.a REQUIRED)
    set(ZLIB_LIBRARY ${VELKOR_STATIC_ZLIB})
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    # libjpeg's header leaves out its own `boolean` where Windows' headers declare one; JUCE reads the header
    # inside a namespace, so a shim of ours names the global one there first.
    target_include_directories(velkor_juce_system_libraries INTERFACE ${PROJECT_SOURCE_DIR}/cmake/windows-include)
    target_link_libraries(velkor_juce_system_libraries INTERFACE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
endif()

# Module switches every JUCE build of ours shares: no web view, no network, no splash, no usage reports.
set(VELKOR_JUCE_COMMON_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)
# The plug-ins on top: no VST2, no modal loops, no compressed audio formats.
set(VELKOR_JUCE_DEFINITIONS ${VELKOR_JUCE_COMMON_DEFINITIONS}
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0)
# What a target that compiles JUCE's modules itself, outside a plug-in wrapper, declares.
set(VELKOR_JUCE_LIBRARY_DEFINITIONS
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

# Adds one of our plug-ins. Each bundle compiles its own JUCE and engine and exports nothing but its VST3
# entry points, so two bundles loaded into one process never share a static.
function(velkor_add_plugin target)
    cmake_parse_arguments(ARG "" "PRODUCT_NAME;PLUGIN_CODE;LV2_URI" "SOURCES" ${ARGN})

    # LV2 bundles carry metadata that a helper generates by loading the built plug-in: Linux only, where the
    # helper can run.
    set(formats VST3 LV2)
    if(WIN32)
        set(formats VST3)
    endif()

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        COMPANY_NAME "${VELKOR_VENDOR}"
        PLUGIN_MANUFACTURER_CODE Zmdo
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        VERSION ${PROJECT_VERSION}
        FORMATS ${formats}
        LV2URI "${ARG_LV2_URI}"
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        VST3_CATEGORIES Fx
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    velkor_warn_on_sources(${ARG_SOURCES})
    # Debian's JUCE 7.0.5 checks its LV2 settings before it reads the generated LV2 defines, and would name the
    # plug-in by its product name (a relative URI hosts cannot use) unless the URI is defined up front.
    target_compile_definitions(${target} PUBLIC ${VELKOR_JUCE_DEFINITIONS} JucePlugin_LV2URI="${ARG_LV2_URI}")
    target_link_libraries(${target}
        PRIVATE velkor_engine velkor_registry juce::juce_audio_processors juce::juce_dsp juce::juce_gui_basics
                velkor_juce_system_libraries
        PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)

    # In-process tests link the shared-code library directly: ${target}_InProcess hands them its include paths and
    # definitions without recompiling JUCE's sources into each test (the format wrappers must not inherit them:
    # each defines its own JucePlugin_Build_* switches).
    add_library(${target}_InProcess INTERFACE)
    target_link_libraries(${target}_InProcess INTERFACE ${target})
    target_include_directories(${target}_InProcess INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target}_InProcess INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

    list(TRANSFORM formats PREPEND ${target}_ OUTPUT_VARIABLE formatTargets)
    set_target_properties(${target} ${formatTargets} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    # A Windows DLL exports only what is marked for export (the VST3 entry points); ELF needs version scripts,
    # which also hide the standard library's template instances, public by default.
    if(WIN32)
        return()
    endif()
    foreach(format VST3 LV2)
        string(TOLOWER ${format} lower)
        set(map ${PROJECT_SOURCE_DIR}/cmake/${lower}-exports.map)
        target_link_options(${target}_${format} PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${map})
        set_property(TARGET ${target}_${format} APPEND PROPERTY LINK_DEPENDS ${map})
    endforeach()
endfunction()

# JUCE with VST3 and LV2 hosting, compiled once for everything that loads our bundles as a DAW would
# (the hosted tests and the render tool), with WAV, AIFF and FLAC reading and writing. With AUDIO_FILES_ONLY, only
# what the render tool's files and session need (no hosting, no graphics): for the sanitizer and fuzzing trees,
# which build those without the plug-ins.
function(velkor_add_host_library target)
    cmake_parse_arguments(ARG "AUDIO_FILES_ONLY" "" "" ${ARGN})
    # Debian's JUCE reads FLAC through the system library; Ogg Vorbis is not needed and stays off.
    if(WIN32)
        find_package(FLAC CONFIG REQUIRED)
        # FLAC names its stack-protector library as "ssp.a", which CMake links between -Bstatic and -Bdynamic:
        # everything after it, the C++ runtime included, would then come from DLLs. As "ssp" it stays static.
        get_target_property(flacLinks FLAC::FLAC INTERFACE_LINK_LIBRARIES)
        list(TRANSFORM flacLinks REPLACE "^ssp\\.a$" "ssp")
        set_target_properties(FLAC::FLAC PROPERTIES INTERFACE_LINK_LIBRARIES "${flacLinks}")
        set(flac FLAC::FLAC)
        set(images velkor_juce_system_libraries)
    else()
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
        set(flac PkgConfig::FLAC)
        set(images juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
    add_library(${target} STATIC)
    if(ARG_AUDIO_FILES_ONLY)
        target_link_libraries(${target} PRIVATE juce::juce_audio_formats PUBLIC juce::juce_recommended_config_flags ${flac})
    else()
        target_link_libraries(${target}
            PRIVATE juce::juce_audio_processors juce::juce_audio_formats juce::juce_dsp
                    juce::juce_gui_basics
            PUBLIC juce::juce_recommended_config_flags ${images} ${flac})
    endif()
    target_compile_definitions(${target} PUBLIC
        ${VELKOR_JUCE_COMMON_DEFINITIONS}
        ${VELKOR_JUCE_LIBRARY_DEFINITIONS}
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_FLAC=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_USE_OGGVORBIS=0)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
endfunction()

# SPDX-License-Identifier: GPL-3.0-or-later
# Declaring a test executable in one call: its sources, the libraries it links, the CTest labels its tests get,
# and, for tests of the built plug-ins, the bundles it needs.
#
#   velkor_add_test_executable(<target>
#       SOURCES <files...>            our sources (they get our warnings)
#       LIBRARIES <targets...>        linked privately, besides GoogleTest
#       LABELS <label>                the CTest label of every test in it (one: discovered tests take no list)
#       [JUCE_MAIN]                   add the GoogleTest main that starts JUCE's message manager
#       [GTEST_MAIN]                  link GoogleTest's own main instead
#       [BUNDLES]                     depend on the built bundles (VST3 and LV2) and pass their paths and URIs
#                                     as VELKOR_*_BUNDLE, VELKOR_*_BUNDLE_LV2, VELKOR_*_LV2_URI, and VELKOR_VENDOR
#       [DEFINITIONS <defs...>]       further compile definitions
#       [DEPENDS <targets...>]        targets to build first (a tool the tests run)
#       [TIMEOUT <seconds>]           CTest timeout of each test
#       [ON_SCREEN]                   its tests read pixels back from the display or click on it: each runs alone,
#                                     since the tests share one display and another test's window may lie on top
#       [ONE_TEST <name>])            one CTest entry running the whole executable, not one per test case
# A path of the build machine as the tests see it: under Wine, the drive Z: is the Linux file system's root.
function(velkor_path_for_tests variable path)
    if(WIN32 AND CMAKE_HOST_UNIX AND path MATCHES "^/")
        set(path "Z:${path}")
    endif()
    set(${variable} "${path}" PARENT_SCOPE)
endfunction()

function(velkor_add_test_executable target)
    cmake_parse_arguments(ARG "JUCE_MAIN;GTEST_MAIN;BUNDLES;ON_SCREEN" "TIMEOUT;ONE_TEST" "SOURCES;LIBRARIES;LABELS;DEFINITIONS;DEPENDS" ${ARGN})

    set(sources ${ARG_SOURCES})
    if(ARG_JUCE_MAIN)
        list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
    endif()
    add_executable(${target} ${sources})
    velkor_warn_on_sources(${sources})

    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    if(ARG_GTEST_MAIN)
        target_link_libraries(${target} PRIVATE GTest::gtest_main)
    else()
        target_link_libraries(${target} PRIVATE GTest::gtest)
    endif()
    if(ARG_DEFINITIONS)
        target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
    endif()
    if(ARG_DEPENDS)
        add_dependencies(${target} ${ARG_DEPENDS})
    endif()
    if(ARG_BUNDLES)
        velkor_path_for_tests(channelBundle "${VELKOR_CHANNEL_BUNDLE}")
        velkor_path_for_tests(busBundle "${VELKOR_BUS_BUNDLE}")
        target_compile_definitions(${target} PRIVATE
            VELKOR_VENDOR="${VELKOR_VENDOR}"
            VELKOR_CHANNEL_BUNDLE="${channelBundle}" VELKOR_BUS_BUNDLE="${busBundle}"
            VELKOR_CHANNEL_BUNDLE_LV2="${VELKOR_CHANNEL_BUNDLE_LV2}" VELKOR_BUS_BUNDLE_LV2="${VELKOR_BUS_BUNDLE_LV2}"
            VELKOR_CHANNEL_LV2_URI="${VELKOR_CHANNEL_LV2_URI}" VELKOR_BUS_LV2_URI="${VELKOR_BUS_LV2_URI}")
        add_dependencies(${target} VelkorChannel_VST3 VelkorBus_VST3)
        if(TARGET VelkorChannel_LV2)
            add_dependencies(${target} VelkorChannel_LV2 VelkorBus_LV2)
        endif()
    endif()

    set(properties "")
    if(ARG_TIMEOUT)
        set(properties TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(ARG_ON_SCREEN)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    # Under Wine every process costs a start of the emulator: an executable is one CTest entry there.
    if(CMAKE_CROSSCOMPILING AND NOT ARG_ONE_TEST)
        set(ARG_ONE_TEST ${target})
    endif()
    if(ARG_ONE_TEST)
        add_test(NAME ${ARG_ONE_TEST} COMMAND ${target})
        set_tests_properties(${ARG_ONE_TEST} PROPERTIES LABELS "${ARG_LABELS}" ${properties})
        if(CMAKE_CROSSCOMPILING)
            velkor_run_under_wine(${ARG_ONE_TEST})
        endif()
    else()
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES LABELS "${ARG_LABELS}" ${properties})
    endif()
endfunction()

# A test that runs Windows executables: one Wine prefix in the build tree, made once before any of them runs
# (see tests/windows/WindowsTests.cmake), and Wine's own chatter off.
function(velkor_run_under_wine test)
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
        FIXTURES_REQUIRED wine_prefix)
endfunction()

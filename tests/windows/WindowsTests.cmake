# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the Windows build (cross-built here, run under Wine). Included from tests/CMakeLists.txt.

# Every test that runs a Windows executable shares one Wine prefix in the build tree; making it takes a while,
# so it is made once, before them, and not by several tests at once.
add_test(NAME WinePrefix.Ready COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
set_tests_properties(WinePrefix.Ready PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
    FIXTURES_SETUP wine_prefix LABELS windows TIMEOUT 300)

# A bundle's DLL must run on any Windows machine as it is: no MinGW runtime or other library beside it.
foreach(plugin CHANNEL BUS)
    string(TOLOWER ${plugin} lower)
    add_test(NAME WindowsBundle.${lower}ImportsOnlySystemDlls
        COMMAND ${CMAKE_COMMAND} "-DBUNDLE=${VELKOR_${plugin}_BUNDLE}" "-DOBJDUMP=${CMAKE_OBJDUMP}"
                -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/CheckWindowsImports.cmake)
    set_tests_properties(WindowsBundle.${lower}ImportsOnlySystemDlls PROPERTIES LABELS windows)
endforeach()

# So must velkor-render.exe, which the installer puts in a folder of its own.
add_test(NAME WindowsRender.importsOnlySystemDlls
    COMMAND ${CMAKE_COMMAND} "-DBINARY=$<TARGET_FILE:velkor-render>" "-DOBJDUMP=${CMAKE_OBJDUMP}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/CheckWindowsImports.cmake)
set_tests_properties(WindowsRender.importsOnlySystemDlls PROPERTIES LABELS windows)

# The processors in this process, with the saved documents of the Linux releases (tests/state-documents).
velkor_path_for_tests(stateDocuments "${CMAKE_CURRENT_SOURCE_DIR}/state-documents")
foreach(plugin Channel Bus)
    string(TOLOWER velkor_${plugin}_processor_tests target)
    velkor_add_test_executable(${target} JUCE_MAIN
        SOURCES plugin/${plugin}ProcessorTests.cpp
        LIBRARIES Velkor${plugin}_InProcess velkor_engine velkor_allocation_counter
        DEFINITIONS VELKOR_STATE_DOCUMENTS_DIR="${stateDocuments}"
        LABELS plugin)
endforeach()

# velkor-render's files and session in this process: sessions read and written as on Linux (what Windows writes,
# every system reads), the folder lock one per folder however its path is spelt.
velkor_path_for_tests(sourceDir "${PROJECT_SOURCE_DIR}")
velkor_add_test_executable(velkor_render_files_tests GTEST_MAIN
    SOURCES tools/SessionFileTests.cpp tools/WavHeaderTests.cpp windows/OutputFileWindowsTests.cpp
    LIBRARIES velkor_render_files
    DEFINITIONS VELKOR_SOURCE_DIR="${sourceDir}"
    LABELS tools)

# Both bundles in one Windows process, through JUCE's VST3 hosting: one console, rates, precisions, the host's
# bypass, state.
velkor_add_test_executable(velkor_hosted_tests JUCE_MAIN BUNDLES
    SOURCES hosted/HostBypassTests.cpp hosted/HostedBundleTests.cpp hosted/HostedConsoleTests.cpp
            hosted/LoadedBundleWindows.cpp
    LIBRARIES velkor_bundle_host velkor_registry
    LABELS hosted)

# Both bundles under the project's own VST3 host, which fails on any call into it from another thread than its UI
# thread: on Windows that thread runs the system's messages, and JUCE's message thread should be it.
include(${CMAKE_CURRENT_SOURCE_DIR}/vst3host/Vst3TestHost.cmake)

# Each bundle's editor in a real window: opened, resized to its limits and closed while audio runs, and read back
# from the screen at the sizes hosts give. The test command runs the Windows tests on a virtual display.
velkor_add_test_executable(velkor_hosted_editor_tests BUNDLES ON_SCREEN
    SOURCES hosted/HostedEditorTests.cpp support/BareDisplayWindows.cpp support/DisplayTestMain.cpp
    LIBRARIES velkor_bundle_host
    DEFINITIONS VELKOR_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots"
    LABELS gui)

# With no display at all (a machine without a display driver, some remote sessions and virtual machines) there is
# no DXGI: the editors must still open, resize and close without taking the host down. A prefix of its own, since
# a Wine prefix keeps the display its first program found.
add_test(NAME WinePrefixWithoutDisplay.Ready COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
add_test(NAME WindowsEditorsWithoutDisplay
         COMMAND velkor_hosted_editor_tests --gtest_filter=*OpensResizesToItsLimitsAndClosesWhileAudioRuns*)
foreach(test WinePrefixWithoutDisplay.Ready WindowsEditorsWithoutDisplay)
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix-without-display;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
        ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:"
        LABELS gui TIMEOUT 300)
endforeach()
set_tests_properties(WinePrefixWithoutDisplay.Ready PROPERTIES FIXTURES_SETUP wine_prefix_without_display)
set_tests_properties(WindowsEditorsWithoutDisplay PROPERTIES FIXTURES_REQUIRED wine_prefix_without_display)

# The editors on their processors in this process, as on Linux: limits, every control usable at every size with
# text as GDI measures it, the console-id field, the number slider. The reference pictures hold text as FreeType
# draws it on Linux and GDI shapes every glyph differently, so the screenshots are only written, to be looked at.
foreach(plugin Channel Bus)
    velkor_add_editor_tests(${plugin} "")
endforeach()

# The installer (cmake/PackagingWindows.cmake) in a fresh Wine prefix of its own: install, the installed bundles
# run from where hosts find them, install over an older installation, uninstall. The host is an executable of its
# own, run by the script inside that prefix only.
add_executable(velkor_installed_bundles_tests windows/InstalledBundlesTests.cpp ${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
velkor_warn_on_sources(windows/InstalledBundlesTests.cpp)
target_link_libraries(velkor_installed_bundles_tests PRIVATE velkor_bundle_host GTest::gtest)
target_compile_definitions(velkor_installed_bundles_tests PRIVATE
    VELKOR_VENDOR="${VELKOR_VENDOR}" VELKOR_VERSION="${PROJECT_VERSION}")
set(older "${CMAKE_BINARY_DIR}/older-version")
velkor_windows_packages_command(makeOlderPackages 0.0.1 "${older}/stage" "${older}/velkor-0.0.1-win64-setup.exe"
                                "${older}/velkor-0.0.1-win64-vst3.zip" ${VELKOR_WINDOWS_PROGRAM_FILES}
                                ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
add_test(NAME WindowsPackages.InstallerInstallsUpgradesAndUninstallsCleanly
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/check-installer.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
            ${CMAKE_CROSSCOMPILING_EMULATOR} ${VELKOR_WINDOWS_INSTALLER} $<TARGET_FILE:velkor_installed_bundles_tests>
            ${CMAKE_BINARY_DIR}/windows-package "${older}/velkor-0.0.1-win64-setup.exe" ${makeOlderPackages})
set_tests_properties(WindowsPackages.InstallerInstallsUpgradesAndUninstallsCleanly PROPERTIES
    LABELS windows TIMEOUT 900)

# The zip holds both bundles at its top, in the VST3 layout, and nothing else.
add_test(NAME WindowsPackages.ZipHoldsBothBundles
    COMMAND ${CMAKE_COMMAND} -DZIP=${VELKOR_WINDOWS_ZIP} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/CheckWindowsZip.cmake)
set_tests_properties(WindowsPackages.ZipHoldsBothBundles PROPERTIES LABELS windows)

# velkor-render.exe run as a separate process under Wine, as a user runs it. With the Linux build tree at hand
# (VELKOR_LINUX_BUILD_DIR; scripts/build-windows.sh passes it), the Linux build renders the demo first, natively,
# and the Windows render of the same command is compared with it.
set(VELKOR_LINUX_BUILD_DIR "" CACHE PATH "The Linux build tree whose velkor-render the Windows one is compared with")
set(tool "$<TARGET_FILE:velkor-render>")
if(CMAKE_HOST_UNIX)
    set(tool "Z:${tool}") # as velkor_path_for_tests, for a path known only when building
endif()
set(renderDefinitions VELKOR_RENDER_TOOL="${tool}")
if(VELKOR_LINUX_BUILD_DIR)
    set(reference ${CMAKE_CURRENT_BINARY_DIR}/render-comparison/linux-reference.wav)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/render-comparison)
    add_test(NAME WindowsRender.linuxReference
             COMMAND ${VELKOR_LINUX_BUILD_DIR}/tools/velkor-render --no-progress --dna 0 --bits 32 -o ${reference})
    set_tests_properties(WindowsRender.linuxReference PROPERTIES FIXTURES_SETUP linux_render LABELS tools)
    velkor_path_for_tests(reference "${reference}")
    list(APPEND renderDefinitions VELKOR_LINUX_REFERENCE="${reference}")
endif()
velkor_add_test_executable(velkor_render_windows_tests JUCE_MAIN
    SOURCES windows/RenderWindowsTests.cpp
    LIBRARIES velkor_host_juce
    DEFINITIONS ${renderDefinitions}
    DEPENDS velkor-render
    LABELS tools TIMEOUT 600)
target_include_directories(velkor_render_windows_tests PRIVATE ${PROJECT_SOURCE_DIR})
if(VELKOR_LINUX_BUILD_DIR)
    set_tests_properties(velkor_render_windows_tests PROPERTIES FIXTURES_REQUIRED "wine_prefix;linux_render")
endif()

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

# Both bundles in one Windows process, through JUCE's VST3 hosting: one console, rates, precisions, the host's
# bypass, state.
velkor_add_test_executable(velkor_hosted_tests JUCE_MAIN BUNDLES
    SOURCES hosted/HostBypassTests.cpp hosted/HostedBundleTests.cpp hosted/HostedConsoleTests.cpp
    LIBRARIES velkor_bundle_host velkor_registry
    LABELS hosted)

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

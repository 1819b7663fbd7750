# The project's own VST3 host (tests/vst3host): the SDK interfaces that Debian's JUCE carries and nothing else of
# JUCE, so that what it sees of the bundles is what any VST3 host sees. Its tests record the thread of every call a
# plug-in makes into the host. Included from tests/CMakeLists.txt, for Linux and Windows alike.

find_package(Threads REQUIRED)
if(WIN32)
    set(vst3HostSystem Windows)
    set(vst3HostWindow Windows)
    set(vst3HostLibraries ole32 user32)
else()
    find_package(X11 REQUIRED)
    set(vst3HostSystem Linux)
    set(vst3HostWindow X11)
    set(vst3HostLibraries X11::X11 ${CMAKE_DL_LIBS})
endif()
set(vst3HostSources vst3host/Vst3Host.cpp vst3host/HostLoop${vst3HostSystem}.cpp
                    vst3host/PluginModule${vst3HostSystem}.cpp vst3host/HostWindow${vst3HostWindow}.cpp)
add_library(velkor_vst3_test_host STATIC ${vst3HostSources})
velkor_warn_on_sources(${vst3HostSources})
target_include_directories(velkor_vst3_test_host PUBLIC ${PROJECT_SOURCE_DIR})
# The SDK's headers are not ours to warn about.
target_include_directories(velkor_vst3_test_host SYSTEM PUBLIC ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
target_link_libraries(velkor_vst3_test_host PUBLIC ${vst3HostLibraries} Threads::Threads)

velkor_add_test_executable(velkor_vst3_host_tests GTEST_MAIN BUNDLES
    SOURCES vst3host/HostThreadTests.cpp
    LIBRARIES velkor_vst3_test_host
    LABELS hosted)

velkor_add_test_executable(velkor_vst3_host_editor_tests BUNDLES ON_SCREEN
    SOURCES vst3host/HostThreadEditorTests.cpp vst3host/Vst3HostTestMain.cpp ${editorTestDisplay}
    LIBRARIES velkor_vst3_test_host ${editorTestDisplayLibraries}
    LABELS gui)

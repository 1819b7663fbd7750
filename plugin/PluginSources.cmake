# SPDX-License-Identifier: GPL-3.0-or-later
# The plug-ins' own sources, for the bundles and for anything else that builds the processors (the fuzzer).
set(VELKOR_PLUGIN_COMMON_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CommonParameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleMembership.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorControls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineOversampling.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostBypass.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterBridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginState.cpp)
set(VELKOR_CHANNEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChannelProcessor.cpp ${CMAKE_CURRENT_LIST_DIR}/ChannelEditor.cpp)
set(VELKOR_BUS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/BusProcessor.cpp ${CMAKE_CURRENT_LIST_DIR}/BusEditor.cpp)

# Both processors with JUCE compiled once and no plug-in wrapper, for builds without bundles: the fuzzer and
# the sanitizer build of the in-process tests. Consumers get the include paths and definitions, not JUCE's
# sources again.
function(velkor_add_processor_library target)
    add_library(${target} STATIC ${VELKOR_CHANNEL_SOURCES} ${VELKOR_BUS_SOURCES} ${VELKOR_PLUGIN_COMMON_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PUBLIC ${VELKOR_JUCE_DEFINITIONS} ${VELKOR_JUCE_LIBRARY_DEFINITIONS})
    target_link_libraries(${target}
        PRIVATE juce::juce_audio_processors juce::juce_dsp juce::juce_gui_basics
        PUBLIC velkor_engine velkor_registry juce::juce_recommended_config_flags juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
endfunction()

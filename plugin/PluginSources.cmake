# The plug-ins' own sources, for the bundles and for anything else that builds the processors (the fuzzer).
set(VELKOR_PLUGIN_COMMON_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CommonParameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleMembership.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineOversampling.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginState.cpp)
set(VELKOR_CHANNEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChannelProcessor.cpp ${CMAKE_CURRENT_LIST_DIR}/ChannelEditor.cpp)
set(VELKOR_BUS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/BusProcessor.cpp ${CMAKE_CURRENT_LIST_DIR}/BusEditor.cpp)

# SPDX-License-Identifier: GPL-3.0-or-later
# The LV2 bundles as a host that is not JUCE reads them (lilv's lv2ls and lv2info): both plug-ins are listed
# under their URIs, each with stereo audio in and out, the latency port, the enabled port that carries the host's
# bypass, the state interface and no features a host might lack beyond the ones JUCE's LV2 client needs.
# LV2_DIRS holds the folders of the bundles (":" between them), URIS the plug-ins' URIs ("|" between them).
find_program(LV2LS lv2ls REQUIRED)
find_program(LV2INFO lv2info REQUIRED)
set(ENV{LV2_PATH} "${LV2_DIRS}")
string(REPLACE "|" ";" URIS "${URIS}")

execute_process(COMMAND "${LV2LS}" OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lv2ls failed")
endif()
foreach(uri IN LISTS URIS)
    string(FIND "${listed}" "${uri}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "lv2ls does not list ${uri}:\n${listed}")
    endif()

    execute_process(COMMAND "${LV2INFO}" "${uri}" OUTPUT_VARIABLE info RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "lv2info ${uri} failed")
    endif()
    set(expected
        "Has latency:       yes"
        "Author:            Zemdo"
        "http://lv2plug.in/ns/ext/state#interface"
        "http://lv2plug.in/ns/lv2core#hardRTCapable"
        "Symbol:      audio_in_1" "Symbol:      audio_in_2" "Symbol:      audio_out_1" "Symbol:      audio_out_2"
        "Designation: http://lv2plug.in/ns/lv2core#latency"
        "Designation: http://lv2plug.in/ns/lv2core#enabled"
        "http://lv2plug.in/ns/extensions/ui#X11UI")
    foreach(needle IN LISTS expected)
        string(FIND "${info}" "${needle}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "lv2info ${uri} lacks \"${needle}\":\n${info}")
        endif()
    endforeach()
    # Only what every LV2 host offers may be required.
    string(REGEX MATCH "Required Features:[^\n]*(\n[ \t]+http[^\n]*)*" required "${info}")
    string(REGEX MATCHALL "http[^ \n]+" features "${required}")
    foreach(feature IN LISTS features)
        if(NOT feature MATCHES "ext/(options#options|urid#map|buf-size#boundedBlockLength)$")
            message(FATAL_ERROR "${uri} requires ${feature}")
        endif()
    endforeach()
endforeach()
message(STATUS "lv2ls lists and lv2info describes: ${URIS}")

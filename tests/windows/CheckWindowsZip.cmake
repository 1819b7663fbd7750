# SPDX-License-Identifier: GPL-3.0-or-later
cmake_minimum_required(VERSION 3.24)
# Fails unless the zip ZIP lists both bundles in the VST3 layout at its top, each with the licence and the notices of
# what is linked into it, and nothing else.
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${ZIP}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list ${ZIP}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$") # folders
list(SORT entries)
set(expected "")
foreach(bundle "Velkor Bus" "Velkor Channel")
    list(APPEND expected "${bundle}.vst3/Contents/Resources/LICENSE.txt" "${bundle}.vst3/Contents/Resources/THIRD-PARTY-NOTICES.txt"
                         "${bundle}.vst3/Contents/Resources/copyright.txt" "${bundle}.vst3/Contents/x86_64-win/${bundle}.vst3")
endforeach()
if(NOT entries STREQUAL expected)
    message(FATAL_ERROR "${ZIP} holds:\n${listing}\nnot just:\n${expected}")
endif()
message(STATUS "${ZIP}: ${entries}")

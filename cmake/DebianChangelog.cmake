# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian changelog (gzip -9n, as Debian policy wants it) from CHANGELOG.md, at build time:
#   cmake -DCHANGELOG=CHANGELOG.md -DOUTPUT=changelog.gz -DPACKAGE=velkor -DVERSION=0.3.0 -DMAINTAINER="..." -P ...
# CHANGELOG.md is written for people: "## VERSION — YYYY-MM-DD" headings, "- " items wrapped with two spaces.
# The newest entry must be the version being built, so a release cannot ship with a stale changelog.
file(STRINGS "${CHANGELOG}" lines ENCODING UTF-8)
set(text "")
set(entry "")
set(first_version "")

# Closes the entry being collected (if any) with its trailer line.
macro(close_entry)
    if(entry)
        string(APPEND text "\n -- ${MAINTAINER}  ${entry_date}\n")
    endif()
endmacro()

foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) — ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
        close_entry()
        set(entry "${CMAKE_MATCH_1}")
        if(NOT first_version)
            set(first_version "${entry}")
        endif()
        # Noon UTC: the day stays the day the heading names.
        execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00" OUTPUT_VARIABLE entry_date
                        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${CHANGELOG}: ${CMAKE_MATCH_2} is not a date")
        endif()
        if(text)
            string(APPEND text "\n")
        endif()
        string(APPEND text "${PACKAGE} (${entry}) unstable; urgency=medium\n\n")
    elseif(NOT entry OR line STREQUAL "")
        # the introduction above the first version, and blank lines
    elseif(line MATCHES "^- (.+)$")
        string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  ([^ ].*)$")
        string(APPEND text "    ${CMAKE_MATCH_1}\n")
    else()
        message(FATAL_ERROR "${CHANGELOG}: under ${entry}, every line must be a '- ' item or its indented "
                            "continuation: \"${line}\"")
    endif()
endforeach()
close_entry()

if(NOT first_version STREQUAL VERSION)
    message(FATAL_ERROR "${CHANGELOG}: the newest entry is '${first_version}', the version built is ${VERSION}")
endif()

file(WRITE "${OUTPUT}.txt" "${text}")
execute_process(COMMAND gzip -9n -c "${OUTPUT}.txt" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "could not compress ${OUTPUT}")
endif()

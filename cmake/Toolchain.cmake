# SPDX-License-Identifier: GPL-3.0-or-later
# Compiler set-up shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Warnings for our own code only (JUCE's sources get their own flags).
set(VELKOR_WARNING_FLAGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
add_library(velkor_warnings INTERFACE)
target_compile_options(velkor_warnings INTERFACE ${VELKOR_WARNING_FLAGS})

# For targets that also compile JUCE's sources: the warnings go on our files only.
function(velkor_warn_on_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${VELKOR_WARNING_FLAGS}")
endfunction()

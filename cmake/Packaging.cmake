# SPDX-License-Identifier: GPL-3.0-or-later
# Installing and packaging: both plug-ins in both formats, where hosts look for them, velkor-render with its
# manual page, and the licence and changelog Debian expects beside them.
#
#   cmake --install build --strip                       system layout under the configured prefix (/usr/local)
#   cmake --install build --strip --prefix ~/.local     for one user: bundles in ~/.vst3 and ~/.lv2
#   (cd build && cpack)                                 a .tar.gz and a .deb, stripped (the .tar.gz with the licence's
#                                                       text, which Debian keeps in /usr/share/common-licenses)
include(GNUInstallDirs)

set(VELKOR_PACKAGE_NAME "velkor")
set(VELKOR_MAINTAINER "${VELKOR_VENDOR} <packages@zemdo.audio>")
set(VELKOR_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${VELKOR_PACKAGE_NAME}")

# velkor-render(1), from what the built tool prints for --help and --version, so it never falls behind them.
# help2man runs the program through the shell unquoted, so it is named from its own folder: the build tree's path
# may hold spaces.
find_program(HELP2MAN help2man REQUIRED)
set(manual "${CMAKE_CURRENT_BINARY_DIR}/velkor-render.1")
add_custom_command(
    OUTPUT "${manual}.gz"
    COMMAND "${HELP2MAN}" --no-info --section 1 --name "render tracks through the Velkor console plug-ins"
            --output "${manual}" ./$<TARGET_FILE_NAME:velkor-render>
    COMMAND gzip -9nf "${manual}"
    WORKING_DIRECTORY $<TARGET_FILE_DIR:velkor-render>
    DEPENDS velkor-render
    COMMENT "Writing the velkor-render manual page"
    VERBATIM)

# The Debian changelog, from CHANGELOG.md.
set(changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
add_custom_command(
    OUTPUT "${changelog}"
    COMMAND "${CMAKE_COMMAND}" -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${changelog}
            -DPACKAGE=${VELKOR_PACKAGE_NAME} -DVERSION=${PROJECT_VERSION} "-DMAINTAINER=${VELKOR_MAINTAINER}"
            -P "${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake"
    DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake"
    COMMENT "Writing the Debian changelog"
    VERBATIM)
add_custom_target(velkor_documents ALL DEPENDS "${manual}.gz" "${changelog}")

install(TARGETS velkor-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${manual}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/debian/copyright" "${changelog}" DESTINATION ${VELKOR_DOC_DIR})
# The licence's text goes with the binaries, but not into the .deb: Debian keeps it in /usr/share/common-licenses,
# and a package must not carry a copy of its own (cmake/CPackPerGenerator.cmake leaves it out there).
install(CODE "
    if(NOT VELKOR_WITHOUT_LICENSE_TEXT)
        file(INSTALL [[${PROJECT_SOURCE_DIR}/LICENSE]] DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VELKOR_DOC_DIR}\")
    endif()
")
install(CODE "
    set(CMAKE_STRIP [[${CMAKE_STRIP}]])
    set(VELKOR_VST3_BUNDLES [[${VELKOR_CHANNEL_BUNDLE}]] [[${VELKOR_BUS_BUNDLE}]])
    set(VELKOR_LV2_BUNDLES [[${VELKOR_CHANNEL_BUNDLE_LV2}]] [[${VELKOR_BUS_BUNDLE_LV2}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/InstallBundles.cmake]])
")

set(CPACK_PACKAGE_NAME "${VELKOR_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "${VELKOR_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console summing plug-ins (VST3 and LV2)")
set(CPACK_PACKAGE_DESCRIPTION
    "Velkor emulates the summing path of an analog console that sums by current.
Velkor Channel goes on every track and models the channel's current driver;
Velkor Bus goes on group and main buses and models the current receiver with
the group or main electronics behind it. Every instance draws its own
component tolerances from a seed saved with the project.
.
This package holds both plug-ins as VST3 and LV2 bundles, and velkor-render,
a console host that renders tracks through them and measures them.")
set(CPACK_PACKAGE_FILE_NAME "velkor-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/CPackPerGenerator.cmake")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the libraries the bundles and the tool link, from dpkg-shlibdeps
# Each of the five binaries carries its own JUCE (a bundle shares no code with another), about 6 MB apiece. gzip's
# 32 kB window cannot see one copy from the next; xz's reaches across files, so the copies compress against each
# other: the .deb is 3.9 MB with xz against 12.9 MB with gzip, holding the same files.
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)

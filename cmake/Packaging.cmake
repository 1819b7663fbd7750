# Installing and packaging: both plug-ins in both formats, where hosts look for them, and velkor-render.
#
#   cmake --install build --strip                       system layout under the configured prefix (/usr/local)
#   cmake --install build --strip --prefix ~/.local     for one user: bundles in ~/.vst3 and ~/.lv2
#   (cd build && cpack)                                 a .tar.gz and a .deb, stripped
include(GNUInstallDirs)

install(TARGETS velkor-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
    set(CMAKE_STRIP [[${CMAKE_STRIP}]])
    set(VELKOR_VST3_BUNDLES [[${VELKOR_CHANNEL_BUNDLE}]] [[${VELKOR_BUS_BUNDLE}]])
    set(VELKOR_LV2_BUNDLES [[${VELKOR_CHANNEL_BUNDLE_LV2}]] [[${VELKOR_BUS_BUNDLE_LV2}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/InstallBundles.cmake]])
")

set(CPACK_PACKAGE_NAME "velkor")
set(CPACK_PACKAGE_VENDOR "${VELKOR_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Console summing plug-ins (VST3 and LV2): Velkor Channel and Velkor Bus")
set(CPACK_PACKAGE_FILE_NAME "velkor-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/CPackPerGenerator.cmake")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKOR_VENDOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the libraries the bundles and the tool link, from dpkg-shlibdeps
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)

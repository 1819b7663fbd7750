# SPDX-License-Identifier: GPL-3.0-or-later
# Read by CPack for each package it makes. The .deb installs under /usr like any Debian package; the .tar.gz
# holds bin/, lib/vst3/ and lib/lv2/ at its top, to be unpacked into a prefix (sudo tar xzf ... -C /usr/local).
if(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_PACKAGING_INSTALL_PREFIX "")
elseif(CPACK_GENERATOR STREQUAL "DEB")
    # No copy of the GPL in the .deb: Debian has it in /usr/share/common-licenses, where the copyright file points.
    set(CPACK_CUSTOM_INSTALL_VARIABLES "VELKOR_WITHOUT_LICENSE_TEXT=ON")
endif()

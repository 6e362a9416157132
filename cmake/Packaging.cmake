# The Debian package of the tool set (cpack -G DEB, see scripts/package). The library
# dependencies are read from the installed programs by dpkg-shlibdeps; on top of them come
# what the programs load at run time without linking it: the platform plugins of Qt (only
# recommended by Qt's GUI library, yet no window opens without them) and a font with Chinese
# glyphs, without which every caption is boxes. The inflater of the archive reader is named too,
# though dpkg-shlibdeps finds it as well.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lasertools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Serial laser distance scanner tools: monitor, packet decoder, MCU download tool")
set(CPACK_PACKAGE_DESCRIPTION "lasermon monitors, records and reviews the stream of a serial-line laser distance
scanner and sets the scanner up; packetview explains how one packet decodes; mcuflash
is a serial terminal and firmware download tool for the scanner's microcontroller.
Also laserexport (distances of a recording as text), laserrecord (lasermon's
recording without a window, with a systemd unit template for unattended use),
laserflash (mcuflash's one-key upgrade from the command line, several boards at
once) and the simulated scanner and loader scanner-sim and loader-sim.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "lasertools")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei")
# lasermon opens its recordings from a file manager: its desktop entry names the recording type,
# which the package declares in usr/share/mime/packages; these index both (through their triggers).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs are built knowing their install folder (platform/SettingsFile.cpp): package them there.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
include(CPack)

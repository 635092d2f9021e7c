# Desktop integration and packaging: what `make install` puts where, the
# uninstall script, and the Debian package.
#
# Every destination is relative, so `cmake --install --prefix P` and
# DESTDIR place the whole set under DESTDIR/P; the Debian package installs
# it under /usr.
include(GNUInstallDirs)

# The desktop entry: the drop window in the application menu, and "Open
# With" for a file or folder chosen by hand. It names no MimeType: an entry
# that lists inode/directory becomes GLib's default for opening folders
# wherever none is written down, and Pathmoor must never take that over.
install(FILES ${CMAKE_SOURCE_DIR}/data/pathmoor.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# "Open a Command Window Here" in the file managers' context menus, each in
# its own place and format; every one passes the path as one argument.
#   KDE service menu (Dolphin). KIO runs a service menu from a user's own
#   data folder only when it is executable, so it is installed as a program.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/data/filemanager/pathmoor-servicemenu.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus RENAME pathmoor.desktop)
#   File-manager action (PCManFM through libfm, and Caja's actions extension).
install(FILES ${CMAKE_SOURCE_DIR}/data/filemanager/pathmoor.fma.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/file-manager/actions RENAME pathmoor.desktop)
#   Nemo action.
install(FILES ${CMAKE_SOURCE_DIR}/data/filemanager/pathmoor.nemo_action
        DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
#   Nautilus (Files): an extension for nautilus-python, which loads it from
#   share/nautilus-python/extensions under the user's data folder and the
#   system's. It finds pathmoor by its place relative to the extension, so
#   the same file works under any prefix and DESTDIR.
set(PATHMOOR_NAUTILUS_EXT_DIR ${CMAKE_INSTALL_DATADIR}/nautilus-python/extensions)
file(RELATIVE_PATH PATHMOOR_NAUTILUS_BIN_FROM_HERE
     /prefix/${PATHMOOR_NAUTILUS_EXT_DIR} /prefix/${CMAKE_INSTALL_BINDIR})
configure_file(${CMAKE_SOURCE_DIR}/data/filemanager/pathmoor-nautilus.py.in
               ${CMAKE_BINARY_DIR}/data/pathmoor-nautilus.py @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/pathmoor-nautilus.py
        DESTINATION ${PATHMOOR_NAUTILUS_EXT_DIR} RENAME pathmoor.py)

# The AppStream entry, for software centres. Its id is stable: software
# centres key reviews and installs on it.
set(PATHMOOR_APPSTREAM_ID org.pathmoor.Pathmoor)
set(PATHMOOR_HOMEPAGE "https://pathmoor.org" CACHE STRING
    "The home page named in the AppStream entry and the Debian package (a placeholder by default)")
set(PATHMOOR_SCREENSHOT_URL "${PATHMOOR_HOMEPAGE}/screenshots" CACHE STRING
    "Where the screenshots of docs/ are published, for the AppStream entry")
set(PATHMOOR_METAINFO ${CMAKE_BINARY_DIR}/data/${PATHMOOR_APPSTREAM_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/data/pathmoor.metainfo.xml.in ${PATHMOOR_METAINFO} @ONLY)
install(FILES ${PATHMOOR_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The man page, compressed as man-db and Debian expect. -n leaves the name
# and time stamp out, so the same page always gives the same bytes.
find_program(PATHMOOR_GZIP gzip REQUIRED)
set(PATHMOOR_MAN_GZ ${CMAKE_BINARY_DIR}/docs/pathmoor.1.gz)
add_custom_command(
  OUTPUT ${PATHMOOR_MAN_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/pathmoor.1 ${CMAKE_BINARY_DIR}/docs/pathmoor.1
  COMMAND ${PATHMOOR_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/docs/pathmoor.1
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/pathmoor.1
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(pathmoor_man ALL DEPENDS ${PATHMOOR_MAN_GZ})
install(FILES ${PATHMOOR_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The icon: the program's own 32 x 32 icon, which the resources' build
# exports as PNG at every hicolor size of PATHMOOR_ICON_SIZES (target
# pm_icon_pngs, files pathmoor-<size>.png in PATHMOOR_ICON_DIR).
if(TARGET pm_icon_pngs)
  foreach(size ${PATHMOOR_ICON_SIZES})
    install(FILES ${PATHMOOR_ICON_DIR}/pathmoor-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME pathmoor.png)
  endforeach()
else()
  message(WARNING "Pathmoor: the icon export (pm_icon_pngs) is missing; the icon is not installed")
endif()

# `make uninstall`: removes the files that an install to the same prefix
# and DESTDIR puts there (see cmake/uninstall.cmake.in).
configure_file(${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake.in
               ${CMAKE_BINARY_DIR}/pathmoor_uninstall.cmake @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DPREFIX=${CMAKE_INSTALL_PREFIX}
          -P ${CMAKE_BINARY_DIR}/pathmoor_uninstall.cmake
  VERBATIM)

# The Debian package (`make package`, or cpack in a build folder).
set(CPACK_GENERATOR DEB)
# Every CPACK_ value reaches the package as written here (the description's
# quotes included), not read again as CMake code.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME pathmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "open a terminal window in the directory of a file or folder")
# CPack puts the summary on the first line and indents the rest itself; an
# empty line becomes the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Pathmoor opens a new terminal window whose shell starts in the directory
of a file or folder, titled with that directory.

Run with a path, or chosen as \"Open a Command Window Here\" in a file
manager's context menu (Dolphin, PCManFM, Caja, Nemo, Nautilus), it opens
the terminal at once. Run without an argument, it shows a small window on
which files and folders can be dropped.")
# The package test compares what dpkg and apt print with these words.
file(WRITE ${CMAKE_BINARY_DIR}/package/description
     "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}\n")
# Who answers for the package. The default names the project's own domain
# (that of the AppStream id and PATHMOOR_HOMEPAGE) as a placeholder: whoever
# publishes a package sets their own address, and the home page where they
# publish it.
set(PATHMOOR_MAINTAINER "Pathmoor developers <developers@pathmoor.org>" CACHE STRING
    "The maintainer named in the Debian package and its copyright file (a placeholder by default)")
# A build folder configured before kept the earlier default, a localhost
# address that Debian's tools reject.
if(PATHMOOR_MAINTAINER STREQUAL "Pathmoor developers <pathmoor@localhost>")
  set_property(CACHE PATHMOOR_MAINTAINER PROPERTY VALUE "Pathmoor developers <developers@pathmoor.org>")
endif()
set(CPACK_PACKAGE_CONTACT ${PATHMOOR_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PATHMOOR_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PATHMOOR_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Pathmoor runs without a terminal emulator (it says so on standard error),
# so one is recommended rather than required. Nautilus offers Pathmoor's
# item for every user through its Python extensions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xterm | x-terminal-emulator")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\.git/")
# CPack's own dependency scan (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) would also
# write maintainer scripts that run ldconfig, for the display module under
# lib/, which is private and has no soname. So the staged package is
# finished by cmake/package_stage.cmake.in instead: it finds the Depends
# with dpkg-shlibdeps, adds the copyright file and the changelog, and sets
# the file modes. The package has no conffiles and no postrm, so removing
# it leaves nothing behind for a purge.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# Its one maintainer script, a prerm, removes the byte code that
# nautilus-python may leave beside the Nautilus extension
# (cmake/package_prerm.in).
set(PATHMOOR_PACKAGE_EXT_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${PATHMOOR_NAUTILUS_EXT_DIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/package_prerm.in ${CMAKE_BINARY_DIR}/package/prerm @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright file, in Debian's machine-readable format, carries the
# licence text of LICENSE, indented, with "." for its empty lines.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE PATHMOOR_LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
string(FIND "${PATHMOOR_LICENSE}" "Permission is hereby granted" pm_text_at)
if(pm_text_at LESS 0 OR NOT PATHMOOR_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE does not hold the MIT (Expat) licence with its copyright line")
endif()
set(PATHMOOR_COPYRIGHT "${CMAKE_MATCH_1}")
string(SUBSTRING "${PATHMOOR_LICENSE}" ${pm_text_at} -1 PATHMOOR_LICENSE_TEXT)
string(STRIP "${PATHMOOR_LICENSE_TEXT}" PATHMOOR_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" PATHMOOR_LICENSE_TEXT "${PATHMOOR_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " PATHMOOR_LICENSE_TEXT " ${PATHMOOR_LICENSE_TEXT}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/package/copyright @ONLY)
set(PATHMOOR_CHANGELOG ${CMAKE_SOURCE_DIR}/CHANGELOG)
find_program(PATHMOOR_OBJCOPY NAMES objcopy)
find_program(PATHMOOR_SHLIBDEPS NAMES dpkg-shlibdeps)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package_stage.cmake.in ${CMAKE_BINARY_DIR}/package/stage.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/package/stage.cmake)
include(CPack)

# Desktop integration: the desktop entry, the man page, make install and
# uninstall, and the Debian package.
add_test(NAME desktop.entry_is_valid
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop/check_desktop_entry.sh
                 ${CMAKE_SOURCE_DIR}/data/pathmoor.desktop)
add_test(NAME desktop.metainfo_is_valid
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop/check_metainfo.sh
                 ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
# The file managers' actions: GLib's key-file parser and launcher come with
# the system's Python (python3-gi), which is not always the first python3.
add_test(NAME desktop.filemanager_actions
         COMMAND ${PM_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/check_filemanager_actions.py -v)
set_tests_properties(desktop.filemanager_actions PROPERTIES TIMEOUT 120 ENVIRONMENT
    "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;PATHMOOR_SRC=${CMAKE_SOURCE_DIR};PATHMOOR_NAUTILUS_EXT=${CMAKE_BINARY_DIR}/data/pathmoor-nautilus.py")
# The Nautilus extension again where Python reads file names as Latin-1.
add_test(NAME desktop.filemanager_actions_latin1
         COMMAND ${PM_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/check_filemanager_actions.py --latin1)
set_tests_properties(desktop.filemanager_actions_latin1 PROPERTIES TIMEOUT 150 ENVIRONMENT
    "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;PATHMOOR_SRC=${CMAKE_SOURCE_DIR};PATHMOOR_NAUTILUS_EXT=${CMAKE_BINARY_DIR}/data/pathmoor-nautilus.py")
# Dolphin builds its context menu with KDE's file library
# (KFileItemActions); a probe of the tests' own asks that library which
# service-menu actions a selection of one and of many objects gets. It is
# built where KDE's KIO development files are (install-deps --test); the
# test reports itself skipped elsewhere.
find_package(KF5KIO QUIET)
set(PM_KIO_MENU_PROBE "")
if(KF5KIO_FOUND)
  add_executable(kio_menu_probe tools/kio_menu_probe.cpp)
  target_link_libraries(kio_menu_probe PRIVATE KF5::KIOWidgets)
  set(PM_KIO_MENU_PROBE $<TARGET_FILE:kio_menu_probe>)
else()
  message(STATUS "desktop.servicemenu_selection: KF5 KIO's development files are missing; "
                 "scripts/install-deps.sh --test installs them")
endif()
add_test(NAME desktop.servicemenu_selection
         COMMAND ${PM_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/check_servicemenu_selection.py -v)
set_tests_properties(desktop.servicemenu_selection PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 ENVIRONMENT
    "KIO_MENU_PROBE=${PM_KIO_MENU_PROBE};PATHMOOR_SRC=${CMAKE_SOURCE_DIR}")
add_test(NAME desktop.man_page_renders
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop/check_man_page.sh
                 ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})

# Both of these install from the test build, which writes the build's
# install manifest, so they never run at the same time. Both also show the
# installed program's drop window, which must not lie under another test's
# drag, so they take the X server to themselves.
add_test(NAME desktop.install_uninstall
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop/install_roundtrip.sh
                 ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<TARGET_FILE:stub_terminal>)
add_test(NAME desktop.debian_package
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop/deb_roundtrip.sh
                 ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<TARGET_FILE:stub_terminal> ${PATHMOOR_HARDENED})
set_tests_properties(desktop.install_uninstall desktop.debian_package PROPERTIES
                     RESOURCE_LOCK "pathmoor_install;xserver" TIMEOUT 300)
# The package test needs root for dpkg; elsewhere it reports itself skipped.
set_tests_properties(desktop.debian_package PROPERTIES SKIP_RETURN_CODE 77)

# The screenshot script keeps working and docs/ shows the window as it is.
# It runs its own X server with openbox and xterm: a real-desktop test.
add_test(NAME desktop.screenshots
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop/check_screenshots.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(desktop.screenshots PROPERTIES LABELS matrix TIMEOUT 120)

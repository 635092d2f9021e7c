# KWin's Wayland session end to end: kwin_wayland on a virtual output with
# XWayland, run as an unprivileged user of the test's own, with native
# Wayland drag sources (GTK 3, Qt 5, Nautilus, Dolphin) dropping onto the
# drop window, the argument route with only WAYLAND_DISPLAY set, and which
# window has the focus after a launch: tests/e2e/kwin_e2e.py.
#
# The pointer is driven through KWin's fake-input protocol by a small client
# of the tests' own, generated from the protocol's XML.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_package(PkgConfig)
find_program(PM_WAYLAND_SCANNER wayland-scanner)
if(PkgConfig_FOUND)
  pkg_check_modules(PM_WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
endif()
set(PM_FAKE_INPUT_XML /usr/share/plasma-wayland-protocols/fake-input.xml)
set(PM_KWIN_POINTER "")
if(PM_WAYLAND_SCANNER AND PM_WAYLAND_CLIENT_FOUND AND EXISTS ${PM_FAKE_INPUT_XML})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/fake-input)
  add_custom_command(
    OUTPUT ${gen}/fake-input-client-protocol.h ${gen}/fake-input-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${PM_WAYLAND_SCANNER} client-header ${PM_FAKE_INPUT_XML} ${gen}/fake-input-client-protocol.h
    COMMAND ${PM_WAYLAND_SCANNER} private-code ${PM_FAKE_INPUT_XML} ${gen}/fake-input-protocol.c
    DEPENDS ${PM_FAKE_INPUT_XML}
    VERBATIM)
  add_executable(kwin_fake_pointer ${CMAKE_CURRENT_SOURCE_DIR}/tools/kwin_fake_pointer.c
                 ${gen}/fake-input-protocol.c ${gen}/fake-input-client-protocol.h)
  target_include_directories(kwin_fake_pointer PRIVATE ${gen})
  target_link_libraries(kwin_fake_pointer PRIVATE PkgConfig::PM_WAYLAND_CLIENT)
  set(PM_KWIN_POINTER $<TARGET_FILE:kwin_fake_pointer>)
else()
  message(STATUS "kwin_e2e: wayland-scanner, wayland-client or plasma-wayland-protocols missing; "
                 "scripts/install-deps.sh --test installs them")
endif()

add_test(NAME kwin_e2e
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/kwin_e2e.py -v)
set_tests_properties(kwin_e2e PROPERTIES
  ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;KWIN_FAKE_POINTER=${PM_KWIN_POINTER};KWIN_DBUS=${CMAKE_CURRENT_SOURCE_DIR}/tools/kwin_dbus.py;SYSTEM_PYTHON=${PM_SYSTEM_PYTHON3};GTK_DRAG_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tools/gtk_drag_source.py;QT_DRAG_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tools/qt_drag_source.py;KWIN_SCREENSHOTS=${CMAKE_CURRENT_BINARY_DIR}/kwin-screenshots"
  LABELS "matrix;e2e"
  SKIP_RETURN_CODE 77
  TIMEOUT 600
  # Its own compositor, X server and user; the user is shared by runs of
  # this test alone.
  RESOURCE_LOCK pmtest-kwin)

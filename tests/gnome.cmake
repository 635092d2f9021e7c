# Pathmoor in a GNOME Shell session on Wayland (tests/e2e/gnome_e2e.py):
# gnome-shell headless with XWayland as a test user of its own, drags from
# native Wayland sources onto the drop window, the argument route with only
# WAYLAND_DISPLAY, and which window has the focus after a launch. It brings
# its own compositor, buses and displays; labelled matrix.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME gnome_e2e
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/gnome_e2e.py -v)
set_tests_properties(gnome_e2e PROPERTIES
  ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;SYSTEM_PYTHON=${PM_SYSTEM_PYTHON3};GNOME_SCREENSHOT=${CMAKE_CURRENT_BINARY_DIR}/gnome-screen.png"
  # A limit, not a wait: the whole shell, its buses and two file managers
  # start several times over; on a loaded machine it takes minutes.
  SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS "matrix;e2e")

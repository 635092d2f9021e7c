# A Wayland session end to end: weston (on its X11 backend in a private Xvfb,
# which gives it an input seat) with XWayland, the drop window through
# XWayland, and foot, a Wayland terminal, started by the argument route with
# only WAYLAND_DISPLAY set and by a drop. It brings its own X server and
# compositor, so it shares nothing with the other tests.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME wayland_e2e
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wayland_e2e.py -v)
set_tests_properties(wayland_e2e PROPERTIES
                     ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;XDND_SOURCE=$<TARGET_FILE:xdnd_source>;WM_DELETE=$<TARGET_FILE:wm_delete>"
                     SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS "matrix;e2e")

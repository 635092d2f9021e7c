# The drop window in a sway session (sway headless with XWayland, run as a
# test user of its own): tests/e2e/sway_e2e.py. Its pointer is a virtual
# pointer of the test's own, a small Wayland client.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PM_WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
if(PM_WAYLAND_CLIENT_FOUND)
  add_executable(wl_virtual_pointer ${CMAKE_CURRENT_SOURCE_DIR}/tools/wl_virtual_pointer.c)
  target_link_libraries(wl_virtual_pointer PRIVATE PkgConfig::PM_WAYLAND_CLIENT)
  set(PM_WL_VIRTUAL_POINTER $<TARGET_FILE:wl_virtual_pointer>)
else()
  message(STATUS "wayland-client not found: the sway test will fail (scripts/install-deps.sh --test installs it)")
  set(PM_WL_VIRTUAL_POINTER "")
endif()
foreach(group DropWindowTest FloatingRuleTest ArgumentRouteTest NativeDropTest FileManagerDropTest)
  add_test(NAME sway_e2e.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/sway_e2e.py -v ${group})
  set_tests_properties(sway_e2e.${group} PROPERTIES
    ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;WL_VIRTUAL_POINTER=${PM_WL_VIRTUAL_POINTER};SYSTEM_PYTHON=${PM_SYSTEM_PYTHON3};GTK_DRAG_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tools/gtk_drag_source.py;QT_DRAG_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tools/qt_drag_source.py;SCREENSHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/sway-screenshots"
    SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS "matrix;e2e")
endforeach()
# The tests' own waits end as soon as each condition is met and fail,
# naming what was seen, well within these limits on a loaded machine (a
# file manager's first start and drawing may take a minute and more there,
# its indexer starting with it), so a failure reports itself instead of
# being cut off.
set_tests_properties(sway_e2e.FileManagerDropTest PROPERTIES TIMEOUT 1200)

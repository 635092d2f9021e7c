# The frame's place, the desktop and the pel's size: the display host's
# arithmetic in the unit tests, and the window under real window managers
# (each on an X server of its own, so they need no lock on the shared one).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_sources(pathmoor_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/fltk/screen_geometry.cpp)

add_executable(gravity_blind_wm ${CMAKE_CURRENT_SOURCE_DIR}/tools/gravity_blind_wm.c)
target_link_libraries(gravity_blind_wm PRIVATE ${X11_LIBRARIES})
target_include_directories(gravity_blind_wm PRIVATE ${X11_INCLUDE_DIR})

foreach(group Openbox Xfwm4 Xfwm4Compositing FluxboxToolbarAtBottom IcewmTaskbar GravityBlindManager
              GravityBlindManagerMoveResize OpenboxAt192Dpi OpenboxTwoMonitors)
  add_test(NAME wm_placement_e2e.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wm_placement_e2e.py -v ${group})
  set_tests_properties(wm_placement_e2e.${group} PROPERTIES
                       ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;GRAVITY_BLIND_WM=$<TARGET_FILE:gravity_blind_wm>;PATHMOOR_MATRIX_REQUIRED=1"
                       TIMEOUT 180 LABELS "matrix;e2e")
endforeach()

# The terminal a drop opens has the focus and the keys under real X window
# managers (each on an X server of its own): tests/e2e/focus_x11_e2e.py.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(group Openbox Xfwm4)
  add_test(NAME focus_x11_e2e.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/focus_x11_e2e.py -v ${group})
  set_tests_properties(focus_x11_e2e.${group} PROPERTIES
                       ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;XDND_SOURCE=$<TARGET_FILE:xdnd_source>;PATHMOOR_MATRIX_REQUIRED=1"
                       TIMEOUT 240 LABELS "matrix;e2e")
endforeach()

# The error box of a failed drop comes up in front with the focus, and in
# the task list, under real X window managers with a file manager's window
# active: tests/e2e/box_x11_e2e.py. The screenshots stay in box-shots/.
foreach(wm Openbox Marco Xfwm4 Muffin KWin)
  add_test(NAME box_x11_e2e.${wm}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/box_x11_e2e.py -v ${wm})
  set_tests_properties(box_x11_e2e.${wm} PROPERTIES
                       ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;XDND_SOURCE=$<TARGET_FILE:xdnd_source>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;SYSTEM_PYTHON=${PM_SYSTEM_PYTHON3};BOX_SHOTS=${CMAKE_BINARY_DIR}/box-shots;PATHMOOR_MATRIX_REQUIRED=1"
                       TIMEOUT 240 LABELS "matrix;e2e")
endforeach()

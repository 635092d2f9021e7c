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

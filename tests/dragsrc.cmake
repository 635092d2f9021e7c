# Drags from real toolkits (a GTK 3 source and a Qt 5 QDrag source, small
# programs of the tests' own run by Debian's python3) onto the real window,
# moved with xdotool: tests/e2e/dragsrc_e2e.py, one CTest test per toolkit.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(group GtkSourceTest QtSourceTest)
  add_test(NAME dragsrc_e2e.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/dragsrc_e2e.py -v ${group})
  set_tests_properties(dragsrc_e2e.${group} PROPERTIES
    ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;SYSTEM_PYTHON=${PM_SYSTEM_PYTHON3};GTK_DRAG_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tools/gtk_drag_source.py;QT_DRAG_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tools/qt_drag_source.py;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan_display.supp:print_suppressions=0"
    LABELS matrix
    SKIP_RETURN_CODE 77
    TIMEOUT 180
    # They move the one pointer and take the one XdndSelection, and aim at
    # the place where every Pathmoor window stands: the server is theirs.
    RESOURCE_LOCK "xdnd;xserver")
endforeach()

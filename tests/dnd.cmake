# Drag and drop: the test drag source, a minimal FLTK drop target to check
# it against, and the end-to-end drop tests under Xvfb.
add_executable(xdnd_source ${CMAKE_CURRENT_SOURCE_DIR}/tools/xdnd_source.c)
target_link_libraries(xdnd_source PRIVATE ${X11_LIBRARIES})
target_include_directories(xdnd_source PRIVATE ${X11_INCLUDE_DIR})

add_executable(fltk_drop_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/fltk_drop_probe.cpp)
target_compile_options(fltk_drop_probe PRIVATE ${FLTK_CXXFLAGS})
target_link_libraries(fltk_drop_probe PRIVATE ${FLTK_LDFLAGS} ${X11_LIBRARIES})

# A window manager's part that moves a window's frame without telling it.
add_executable(silent_frame ${CMAKE_CURRENT_SOURCE_DIR}/tools/silent_frame.c)
target_link_libraries(silent_frame PRIVATE ${X11_LIBRARIES})
target_include_directories(silent_frame PRIVATE ${X11_INCLUDE_DIR})

# The end-to-end drop tests, one CTest test per class of tests/e2e/dnd_e2e.py.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PM_DND_E2E_ENV
    "XDND_SOURCE=$<TARGET_FILE:xdnd_source>"
    "FLTK_DROP_PROBE=$<TARGET_FILE:fltk_drop_probe>"
    "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>"
    "STUB_TERMINAL=$<TARGET_FILE:stub_terminal>"
    "WM_DELETE=$<TARGET_FILE:wm_delete>"
    "SILENT_FRAME=$<TARGET_FILE:silent_frame>"
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan_display.supp:print_suppressions=0")
foreach(group DragSourceTest ProgramDropTest SourceTypesTest DropReleaseTest ResponsiveTest XtermTest)
  add_test(NAME dnd_e2e.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/dnd_e2e.py -v ${group})
  set_tests_properties(dnd_e2e.${group} PROPERTIES ENVIRONMENT "${PM_DND_E2E_ENV}" SKIP_RETURN_CODE 77 TIMEOUT 180)
  # The X server has one XdndSelection: two drags at once take it from each
  # other, so every test that drags holds the lock "xdnd". Every Pathmoor
  # window also stands at the same place on the screen, so a drop aimed at
  # one could land on another test's: each test has the server to itself.
  set_tests_properties(dnd_e2e.${group} PROPERTIES RESOURCE_LOCK "xdnd;xserver")
endforeach()

# Other groups' tests that drag with the same source take the same lock.
foreach(t display_e2e.WorkerBoxTest)
  if(TEST ${t})
    set_property(TEST ${t} APPEND PROPERTY RESOURCE_LOCK xdnd)
  endif()
endforeach()

# The drop window's choice of type is pure and tested headless.
target_sources(pathmoor_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/fltk/drop_types.cpp
               ${CMAKE_SOURCE_DIR}/platform/posix/codeset.cpp)

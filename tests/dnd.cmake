# Drag and drop: the test drag source, a minimal FLTK drop target to check
# it against, and the end-to-end drop tests under Xvfb.
add_executable(xdnd_source ${CMAKE_CURRENT_SOURCE_DIR}/tools/xdnd_source.c)
target_link_libraries(xdnd_source PRIVATE ${X11_LIBRARIES})
target_include_directories(xdnd_source PRIVATE ${X11_INCLUDE_DIR})

add_executable(fltk_drop_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/fltk_drop_probe.cpp)
target_compile_options(fltk_drop_probe PRIVATE ${FLTK_CXXFLAGS})
target_link_libraries(fltk_drop_probe PRIVATE ${FLTK_LDFLAGS} ${X11_LIBRARIES})

# The end-to-end drop tests, one CTest test per class of tests/e2e/dnd_e2e.py.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PM_DND_E2E_ENV
    "XDND_SOURCE=$<TARGET_FILE:xdnd_source>"
    "FLTK_DROP_PROBE=$<TARGET_FILE:fltk_drop_probe>"
    "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>"
    "STUB_TERMINAL=$<TARGET_FILE:stub_terminal>")
foreach(group DragSourceTest ProgramDropTest ResponsiveTest XtermTest)
  add_test(NAME dnd_e2e.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/dnd_e2e.py -v ${group})
  set_tests_properties(dnd_e2e.${group} PROPERTIES ENVIRONMENT "${PM_DND_E2E_ENV}" SKIP_RETURN_CODE 77 TIMEOUT 180)
endforeach()
# Every Pathmoor window stands at the same place on the screen, so a test that
# covers one and reads its pixels has the X server to itself.
set_tests_properties(dnd_e2e.ResponsiveTest PROPERTIES RESOURCE_LOCK xserver)
# The XdndSelection is one per X server: two tests dropping at once could
# each read the other's data, so every test that drops takes this lock.
set_tests_properties(dnd_e2e.DragSourceTest dnd_e2e.ProgramDropTest dnd_e2e.XtermTest PROPERTIES RESOURCE_LOCK xdnd)
set_tests_properties(dnd_e2e.ResponsiveTest PROPERTIES RESOURCE_LOCK "xserver;xdnd")

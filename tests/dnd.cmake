# Drag and drop: the test drag source, a minimal FLTK drop target to check
# it against, and the end-to-end drop tests under Xvfb.
add_executable(xdnd_source ${CMAKE_CURRENT_SOURCE_DIR}/tools/xdnd_source.c)
target_link_libraries(xdnd_source PRIVATE ${X11_LIBRARIES})
target_include_directories(xdnd_source PRIVATE ${X11_INCLUDE_DIR})

add_executable(fltk_drop_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/fltk_drop_probe.cpp)
target_compile_options(fltk_drop_probe PRIVATE ${FLTK_CXXFLAGS})
target_link_libraries(fltk_drop_probe PRIVATE ${FLTK_LDFLAGS} ${X11_LIBRARIES})

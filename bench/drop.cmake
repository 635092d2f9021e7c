# The drop benchmark: from the drag source's XdndDrop to the terminal's exec,
# for Pathmoor's window and for the least FLTK program that does the same,
# beside the argument route's start to exec. Run with:
# cmake --build BUILD --target bench_drop (the tools are built for it only).
add_executable(exec_stamp EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/tools/exec_stamp.c)
target_link_options(exec_stamp PRIVATE -static)

add_executable(fltk_drop_launch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/tools/fltk_drop_launch.cpp)
target_compile_options(fltk_drop_launch PRIVATE ${FLTK_CXXFLAGS})
target_link_libraries(fltk_drop_launch PRIVATE ${FLTK_LDFLAGS} ${X11_LIBRARIES})

if(PATHMOOR_TESTS)
  add_custom_target(bench_drop
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/drop_bench.py ${CMAKE_BINARY_DIR}
    DEPENDS pathmoor exec_stamp fltk_drop_launch xdnd_source baseline_launch
    USES_TERMINAL)
endif()

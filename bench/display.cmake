# The display benchmark: start-up to the first painted frame and the idle
# window's memory, next to the least FLTK program that paints the same.
# Run with: cmake --build BUILD --target bench_display (the tools are built
# for it only).
add_executable(fltk_minimal EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/tools/fltk_minimal.cpp)
target_compile_options(fltk_minimal PRIVATE ${FLTK_CXXFLAGS})
target_link_libraries(fltk_minimal PRIVATE ${FLTK_LDFLAGS} ${X11_LIBRARIES})

add_executable(first_paint EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/tools/first_paint.c)
target_link_libraries(first_paint PRIVATE ${X11_LIBRARIES})
target_include_directories(first_paint PRIVATE ${X11_INCLUDE_DIR})

if(PATHMOOR_TESTS)
  add_custom_target(bench_display
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/display_bench.sh ${CMAKE_BINARY_DIR}
    DEPENDS pathmoor fltk_minimal first_paint xdnd_source stub_terminal
    USES_TERMINAL)
endif()

# The argument route against a minimal launcher: bench/run-launch.sh BUILD.
add_executable(baseline_launch ${CMAKE_CURRENT_SOURCE_DIR}/baseline_launch.c)
if(NOT TARGET stub_terminal)
  add_executable(stub_terminal ${CMAKE_SOURCE_DIR}/tests/tools/stub_terminal.c)
endif()

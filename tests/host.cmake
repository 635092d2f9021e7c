# Host tests: the real POSIX, Linux and FLTK services on real files and
# processes, in one binary. The display probe is built into the display
# module only, so its test builds its own copy.
add_executable(pathmoor_host_tests
               host/display_probe_test.cpp
               host/errors_test.cpp
               host/file_text_test.cpp
               host/kernel_posix_test.cpp
               host/launch_host_test.cpp
               ${CMAKE_SOURCE_DIR}/platform/fltk/display_probe.cpp)
target_include_directories(pathmoor_host_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform
                           ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/host)
target_link_libraries(pathmoor_host_tests PRIVATE pm_program pm_host_drivers pm_testing GTest::gtest_main
                      GTest::gmock)
# Tests that run programs find them here.
target_compile_definitions(pathmoor_host_tests PRIVATE
  PATHMOOR_BIN="$<TARGET_FILE:pathmoor>"
  PATHMOOR_STARTUP_PROBE="$<TARGET_FILE:pathmoor_startup_probe>"
  PATHMOOR_STUB_TERMINAL="$<TARGET_FILE:stub_terminal>"
  PATHMOOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(pathmoor_host_tests pathmoor pathmoor_startup_probe stub_terminal)
gtest_discover_tests(pathmoor_host_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
pm_label_gtests(pathmoor_host_tests quick)

# A program with the real start-up that prints its argument vector, so the
# start-up's work can be seen from outside.
add_executable(pathmoor_startup_probe ${CMAKE_CURRENT_SOURCE_DIR}/host_probe/startup_probe.cpp)
target_link_libraries(pathmoor_startup_probe PRIVATE pm_host)

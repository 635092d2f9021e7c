# The Linux session manager's tests: a stub terminal that records how it was
# started, and a test binary that drives the real session service through it.
add_executable(stub_terminal ${CMAKE_CURRENT_SOURCE_DIR}/tools/stub_terminal.c)

add_executable(session_tests
               session/command_line_test.cpp
               session/current_folder_test.cpp
               session/pathmoor_exit_test.cpp
               session/session_linux_test.cpp
               session/terminal_choice_test.cpp
               session/terminals_test.cpp)
target_include_directories(session_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform ${CMAKE_CURRENT_SOURCE_DIR}
                           ${CMAKE_CURRENT_SOURCE_DIR}/session)
target_compile_definitions(session_tests PRIVATE PATHMOOR_STUB_TERMINAL="$<TARGET_FILE:stub_terminal>"
                                                 PATHMOOR_BIN="$<TARGET_FILE:pathmoor>"
                                                 PATHMOOR_PROJECT_VERSION="${PROJECT_VERSION}")
target_link_libraries(session_tests PRIVATE pm_host_drivers pm_platform_internal GTest::gtest_main)
add_dependencies(session_tests stub_terminal pathmoor)
gtest_discover_tests(session_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
pm_label_gtests(session_tests session quick)

# End to end under the private Xvfb that scripts/run-tests.sh starts, with
# the real xterm. Its windows carry unique directory names, so it can share
# the server with other tests.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME session_e2e_xterm
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/xterm_session_e2e.py)
set_tests_properties(session_e2e_xterm PROPERTIES
                     ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>"
                     SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS "session;e2e")

# The display module is loaded only when the display is needed.
add_test(NAME display_module_e2e
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/display_module_e2e.py -v)
set_tests_properties(display_module_e2e PROPERTIES
                     ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>"
                     TIMEOUT 120)

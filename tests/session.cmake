# The Linux session manager's tests: a stub terminal that records how it was
# started, and a test binary that drives the real session service through it.
add_executable(stub_terminal ${CMAKE_CURRENT_SOURCE_DIR}/tools/stub_terminal.c)

file(GLOB PM_SESSION_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/session/*.cpp)
add_executable(session_tests ${PM_SESSION_TESTS})
target_include_directories(session_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform ${CMAKE_CURRENT_SOURCE_DIR}/session)
target_compile_definitions(session_tests PRIVATE PATHMOOR_STUB_TERMINAL="$<TARGET_FILE:stub_terminal>")
target_link_libraries(session_tests PRIVATE pm_host_drivers GTest::gtest_main)
add_dependencies(session_tests stub_terminal)
gtest_discover_tests(session_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS session)

# The suite leaves nothing behind: its first test records the machine's
# state, its last compares (tests/e2e/leftovers_check.py) and fails naming
# any process, mount or file in /tmp that a test left. Every test requires
# the fixture, so CTest runs the check after all of them, also when only
# some are chosen (-R, -L), and also when some of them fail.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PM_LEFTOVERS_STATE ${CMAKE_CURRENT_BINARY_DIR}/leftovers-state.json)
add_test(NAME leftovers.before
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/leftovers_check.py before ${PM_LEFTOVERS_STATE})
add_test(NAME leftovers.after
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/leftovers_check.py after ${PM_LEFTOVERS_STATE})
# Without a TMPDIR of the run's own (scripts/test-tmpdir.sh) both say so and
# are skipped: the run's leftovers cannot then be told from the machine's.
# "after" gives what is still ending up to a minute to go.
set_tests_properties(leftovers.before PROPERTIES FIXTURES_SETUP pm_leftovers TIMEOUT 60 LABELS "leftovers"
                     SKIP_RETURN_CODE 77)
set_tests_properties(leftovers.after PROPERTIES FIXTURES_CLEANUP pm_leftovers TIMEOUT 300 LABELS "leftovers"
                     SKIP_RETURN_CODE 77)

# Called last in tests/CMakeLists.txt, once every test is known: the tests
# added here and, through a file CTest reads after their discovery, those
# that gtest_discover_tests finds in the binaries named.
function(pm_require_leftovers_check)
  get_property(all DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM all leftovers.before leftovers.after)
  set_property(TEST ${all} APPEND PROPERTY FIXTURES_REQUIRED pm_leftovers)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/leftovers_gtests.cmake)
  file(WRITE ${file} "")
  foreach(target ${ARGN})
    file(APPEND ${file} "if(DEFINED ${target}_TESTS)\n"
                        "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED pm_leftovers)\n"
                        "endif()\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

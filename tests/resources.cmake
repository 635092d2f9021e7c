# Resources: the unit tests read the definition and the exported PNGs, and
# test the resource compiler's library in process; the compiler itself is
# run on faulty definitions to show that it stops the build with a message
# naming the file and line.
find_package(PNG REQUIRED)
target_link_libraries(pathmoor_tests PRIVATE pm_rc PNG::PNG)
target_compile_definitions(pathmoor_tests PRIVATE
  PATHMOOR_RC_DEFINITION="${CMAKE_SOURCE_DIR}/resources/pathmoor.rc"
  PATHMOOR_TEST_ICON_DIR="${PATHMOOR_ICON_DIR}")
add_dependencies(pathmoor_tests pm_icon_pngs)

# One test for each faulty definition in tests/rc/.
foreach(name
        bad_icon_row
        bad_id_name)
  set(fixture ${CMAKE_CURRENT_SOURCE_DIR}/rc/${name}.rc)
  add_test(NAME pmrc_rejects_${name}
           COMMAND ${CMAKE_COMMAND} -DPMRC=$<TARGET_FILE:pmrc> -DFIXTURE=${fixture}
                   -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/pmrc_${name}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/rc/expect_pmrc_failure.cmake)
endforeach()

# The architecture notes' table of where each platform call is declared and
# defined is made from the code; this keeps it so.
add_test(NAME docs.api_table COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_api_table.sh)
set_tests_properties(docs.api_table PROPERTIES LABELS quick SKIP_RETURN_CODE 77 TIMEOUT 60)

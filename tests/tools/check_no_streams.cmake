# Fails when the program carries (or, with the shared C++ runtime, calls)
# the C++ streams: one stream pulls the runtime's whole locale machinery
# into the program, which every launch then pays for at start. Files are
# read with posix/file_text.h instead.
# Usage: cmake -DNM=nm -DPROGRAM=path/to/pathmoor -P check_no_streams.cmake
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR symbols STREQUAL "")
  message(FATAL_ERROR "could not list the symbols of ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^\n]*(std::locale|std::ios_base|std::basic_ios|std::basic_[io]?fstream|std::basic_[io]?stringstream)[^\n]*" found "${symbols}")
if(found)
  list(LENGTH found count)
  list(SUBLIST found 0 5 shown)
  string(REPLACE ";" "\n  " shown "${shown}")
  message(FATAL_ERROR "${PROGRAM} carries ${count} symbols of the C++ streams, e.g.:\n  ${shown}")
endif()
message(STATUS "${PROGRAM} carries no C++ streams")

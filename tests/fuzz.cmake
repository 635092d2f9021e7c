# Fuzz targets: each name in the list below, from tests/fuzz/<name>_fuzz.cpp,
# becomes a libFuzzer binary <name>_fuzz, seeded from
# tests/fuzz/corpus/<name>/ when that folder exists.
# Built only with -DPATHMOOR_FUZZ=ON and clang, e.g.
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPATHMOOR_FUZZ=ON -DPATHMOOR_SANITIZE=address
#   build-fuzz/tests/argsplit_fuzz -max_total_time=60 build-fuzz/tests/fuzz-corpus/argsplit tests/fuzz/corpus/argsplit
# Each target also gets a short CTest run over its seeds and a fixed number
# of mutations, so a regression shows in the ordinary test run.
option(PATHMOOR_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(PATHMOOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PATHMOOR_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Coverage for the code under test, without libFuzzer's own main.
  foreach(lib pm_platform_api pm_program pm_testing)
    if(TARGET ${lib})
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
  # `make fuzz-smoke` builds only these, through pm_fuzz_targets.
  add_custom_target(pm_fuzz_targets)
  foreach(name
          argsplit
          changedir
          resources
          splitpath
          urilist)
    set(target ${name}_fuzz)
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${target}.cpp)
    add_dependencies(pm_fuzz_targets ${target})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform)
    target_link_libraries(${target} PRIVATE pm_program pm_platform_api pm_testing)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    # New inputs go into the build tree, never into the seed folder.
    set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${work_corpus})
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    if(NOT EXISTS ${seeds})
      set(seeds "")
    endif()
    add_test(NAME fuzz_${name} COMMAND ${target} -runs=20000 -seed=1 ${work_corpus} ${seeds})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  endforeach()
endif()

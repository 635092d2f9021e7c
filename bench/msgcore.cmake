# The message core's hand-off between two threads against a bare
# mutex-and-condition-variable queue. Built only when Google Benchmark is
# installed (scripts/install-deps.sh --test installs it).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(msgcore_bench ${CMAKE_CURRENT_LIST_DIR}/msgcore_bench.cpp)
  target_link_libraries(msgcore_bench PRIVATE pm_platform_api benchmark::benchmark Threads::Threads)
else()
  message(STATUS "Google Benchmark not found: msgcore_bench is not built")
endif()

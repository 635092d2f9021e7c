# The display host on a real X server: tools for the tests, and the
# end-to-end display tests under Xvfb, one CTest test per test class.
add_executable(wm_delete ${CMAKE_CURRENT_SOURCE_DIR}/tools/wm_delete.c)
target_link_libraries(wm_delete PRIVATE ${X11_LIBRARIES})
target_include_directories(wm_delete PRIVATE ${X11_INCLUDE_DIR})

add_executable(client_message ${CMAKE_CURRENT_SOURCE_DIR}/tools/client_message.c)
target_link_libraries(client_message PRIVATE ${X11_LIBRARIES})
target_include_directories(client_message PRIVATE ${X11_INCLUDE_DIR})

# Preloaded to make every thread start fail. Built without sanitizers: it
# must load into a program on its own.
add_library(fail_thread_start SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tools/fail_thread_start.c)
target_compile_options(fail_thread_start PRIVATE -fno-sanitize=all)
target_link_options(fail_thread_start PRIVATE -fno-sanitize=all)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PM_DISPLAY_E2E_ENV
    "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>"
    "WM_DELETE=$<TARGET_FILE:wm_delete>"
    "CLIENT_MESSAGE=$<TARGET_FILE:client_message>"
    "STUB_TERMINAL=$<TARGET_FILE:stub_terminal>"
    "FAIL_THREAD_START=$<TARGET_FILE:fail_thread_start>"
    "XDND_SOURCE=$<TARGET_FILE:xdnd_source>"
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan_display.supp:print_suppressions=0")
foreach(group WindowTest HostileClientTest ArgumentBoxTest ThreadFailureTest WorkerBoxTest NoDisplayTest)
  add_test(NAME display_e2e.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/display_e2e.py -v ${group})
  set_tests_properties(display_e2e.${group} PROPERTIES ENVIRONMENT "${PM_DISPLAY_E2E_ENV}" SKIP_RETURN_CODE 77
                       TIMEOUT 120 RESOURCE_LOCK xserver)
endforeach()
# Every Pathmoor window stands at the same place on the screen and boxes are
# dismissed with the server's one pointer, so each of these tests has the X
# server to itself.

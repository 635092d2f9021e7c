# The program's code (launch/, window/) cannot include the platform's
# internal headers. For each target that compiles program code (pm_program,
# and pathmoor for launch/main.cpp) and every header in
# platform/internal/platform/, a probe file that includes the header is
# compiled with that target's include path, definitions and options, and
# must fail with the header not found. A probe that includes an API header
# must compile, so the failures are the boundary's doing, not a broken probe.
file(GLOB PM_INTERNAL_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/internal/platform/*.h)
set(PM_BOUNDARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/boundary)
set(PM_BOUNDARY_GOOD "")
set(PM_BOUNDARY_BAD "")
foreach(program pm_program pathmoor)
  foreach(header ${CMAKE_SOURCE_DIR}/platform/include/platform/pmwin.h ${PM_INTERNAL_HEADERS})
    get_filename_component(name ${header} NAME_WE)
    get_filename_component(file ${header} NAME)
    set(target pm_boundary_${program}_${name})
    if(header MATCHES "/platform/include/")
      list(APPEND PM_BOUNDARY_GOOD ${target})
    else()
      list(APPEND PM_BOUNDARY_BAD ${target}:${file})
    endif()
    file(CONFIGURE OUTPUT ${PM_BOUNDARY_DIR}/${target}.cpp
         CONTENT "#include \"platform/${file}\"\nint ${target};\n")
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${PM_BOUNDARY_DIR}/${target}.cpp)
    set_target_properties(${target} PROPERTIES
      INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:${program},INCLUDE_DIRECTORIES>"
      COMPILE_DEFINITIONS "$<TARGET_PROPERTY:${program},COMPILE_DEFINITIONS>"
      COMPILE_OPTIONS "$<TARGET_PROPERTY:${program},COMPILE_OPTIONS>")
  endforeach()
endforeach()
add_test(NAME program_boundary
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} "-DGOOD=${PM_BOUNDARY_GOOD}"
                 "-DBAD=${PM_BOUNDARY_BAD}" -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_boundary.cmake)
set_tests_properties(program_boundary PROPERTIES TIMEOUT 300)

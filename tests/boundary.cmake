# The program's code reaches the platform only through the API headers
# (platform/include/platform/), and each of its folders only the folders
# below it: launch/ includes nothing of window/ or main/, window/ nothing of
# main/. tests/tools/check_boundary.cmake proves it with the build's own
# compile commands (compile_commands.json), which carry each program file's
# include path, definitions and options:
#  - every spelling of every file a folder may not reach (the platform's
#    files outside include/, the folders above it): each tail of its path
#    (platform/internal/platform/host.h, internal/platform/host.h,
#    platform/host.h, host.h; platform/posix/errors.h, posix/errors.h,
#    errors.h; window/window.h, window.h; ...), as "..." and as <...>, from
#    a file in that folder: none may find it;
#  - every file in the program's folders, preprocessed with its folder's
#    command: none may open such a file by whatever spelling. A spelling
#    with "../" climbs out of any folder on the path and out of the
#    including file's own (and a full path needs no path at all), so no
#    include path can close it; this step sees where every include lands
#    instead, and the test shows that it catches "../" from each folder to
#    each of those files;
#  - an API header compiles with each folder's command, so the failures
#    are the boundary's doing, not a broken probe.
# The lists of files are read from the source tree when the test runs.
add_test(NAME program_boundary
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/boundary "-DLAYERS=launch;window;main"
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_boundary.cmake)
set_tests_properties(program_boundary PROPERTIES TIMEOUT 300)

# The program reads its files without the C++ streams (see
# platform/posix/file_text.h): a stream would link the runtime's locale
# machinery into every launch.
add_test(NAME program_links_no_streams
         COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DPROGRAM=$<TARGET_FILE:pathmoor>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_no_streams.cmake)

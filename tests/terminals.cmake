# The real-terminal matrix: pathmoor with each of Debian's terminal
# emulators on a private Xvfb of its own (tests/e2e/terminal_matrix.py). The
# terminals run one after another; labelled matrix, so the sanitizer runs
# leave it out.
add_executable(x_titles ${CMAKE_CURRENT_SOURCE_DIR}/tools/x_titles.c)
target_link_libraries(x_titles PRIVATE ${X11_LIBRARIES})
target_include_directories(x_titles PRIVATE ${X11_INCLUDE_DIR})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME terminal_matrix
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_matrix.py -v)
set_tests_properties(terminal_matrix PROPERTIES
                     ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;X_TITLES=$<TARGET_FILE:x_titles>"
                     SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS "matrix;e2e")

# The terminal a desktop's settings name opens ahead of x-terminal-emulator:
# Cinnamon's and MATE's GSettings keys (written with gsettings through
# dconf), KDE's TerminalService, the lists of preferred terminals and a
# Flatpak's entry, each with real terminals on a private Xvfb.
add_test(NAME desktop_terminal_e2e
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/desktop_terminal_e2e.py -v)
set_tests_properties(desktop_terminal_e2e PROPERTIES
                     ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;X_TITLES=$<TARGET_FILE:x_titles>"
                     SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS "matrix;e2e")

# The file-manager matrix: Pathmoor's "Open a Command Window Here" chosen
# in each real file manager after a per-user install, every one on a
# private Xvfb with its own home and D-Bus session
# (tests/e2e/filemanager_matrix.py). The install is done once, into a home
# the file managers' tests copy; it writes the build's install manifest, so
# it takes the install lock. Labelled matrix: the sanitizer runs leave it
# out. The screenshots of the open menus go to filemanager-shots/.
find_program(PATHMOOR_FM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(PATHMOOR_FM_HOME ${CMAKE_BINARY_DIR}/filemanager-home)
set(PATHMOOR_FM_ENV
    "PATHMOOR_BUILD=${CMAKE_BINARY_DIR};STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;PATHMOOR_FM_HOME=${PATHMOOR_FM_HOME};PATHMOOR_FM_SHOTS=${CMAKE_BINARY_DIR}/filemanager-shots")
add_test(NAME filemanager_matrix.install
         COMMAND ${PATHMOOR_FM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/filemanager_matrix.py install ${PATHMOOR_FM_HOME})
set_tests_properties(filemanager_matrix.install PROPERTIES
                     ENVIRONMENT "${PATHMOOR_FM_ENV}" FIXTURES_SETUP pathmoor_fm_home
                     RESOURCE_LOCK pathmoor_install LABELS "matrix;e2e" TIMEOUT 120)
foreach(fm pcmanfm pcmanfm-qt caja nemo dolphin nautilus thunar)
  add_test(NAME filemanager_matrix.${fm}
           COMMAND ${PATHMOOR_FM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/filemanager_matrix.py ${fm})
  set_tests_properties(filemanager_matrix.${fm} PROPERTIES
                       ENVIRONMENT "${PATHMOOR_FM_ENV}" FIXTURES_REQUIRED pathmoor_fm_home
                       SKIP_RETURN_CODE 77 LABELS "matrix;e2e" TIMEOUT 800)
endforeach()

# The real file managers as drag sources on X11 (tests/e2e/x11_drag_matrix.py):
# mouse drags from each one's window (Thunar under xfwm4, Caja under marco,
# Nemo, Nautilus, Dolphin, PCManFM-Qt, PCManFM) and from the desktop icons
# the desktops draw onto the real window, and side-pane bookmarks (Thunar,
# Caja, Nemo), which it must refuse; each row on an Xvfb, home and D-Bus
# session of its own. xdnd_watch sees the drag's messages go by
# through the RECORD extension. One CTest test per row, each with its own
# time limit; labelled matrix.
find_library(PM_XTST_LIB Xtst)
find_path(PM_XRECORD_INCLUDE X11/extensions/record.h)
if(PM_XTST_LIB AND PM_XRECORD_INCLUDE)
  add_executable(xdnd_watch ${CMAKE_CURRENT_SOURCE_DIR}/tools/xdnd_watch.c)
  target_link_libraries(xdnd_watch PRIVATE ${PM_XTST_LIB} ${X11_LIBRARIES})
  target_include_directories(xdnd_watch PRIVATE ${PM_XRECORD_INCLUDE} ${X11_INCLUDE_DIR})
  foreach(row thunar caja nemo nautilus dolphin pcmanfm-qt pcmanfm
              xfdesktop caja-desktop pcmanfm-desktop pcmanfm-qt-desktop nemo-desktop
              thunar-bookmark caja-bookmark nemo-bookmark)
    add_test(NAME x11_drag_matrix.${row}
             COMMAND ${PM_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/x11_drag_matrix.py ${row})
    set_tests_properties(x11_drag_matrix.${row} PROPERTIES
      ENVIRONMENT "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>;STUB_TERMINAL=$<TARGET_FILE:stub_terminal>;XDND_WATCH=$<TARGET_FILE:xdnd_watch>;PATHMOOR_X11_DRAG_SHOTS=${CMAKE_CURRENT_BINARY_DIR}/x11-drag-shots"
      SKIP_RETURN_CODE 77 TIMEOUT 420 LABELS "matrix;e2e")
  endforeach()
else()
  message(STATUS "libXtst's RECORD headers not found: the X11 drag matrix is left out "
                 "(scripts/install-deps.sh --test installs libxtst-dev)")
endif()

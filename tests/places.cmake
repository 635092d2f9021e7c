# Drops of places that are not plain files (trash, recent items, remote
# folders mounted by GVfs, the desktops' icons, places with no local
# folder), with GVfs in a desktop session of the test's own; one CTest test
# per class of tests/e2e/places_e2e.py.
foreach(group LocalPlacesTest RemotePlacesTest NoLocalFolderTest)
  add_test(NAME places_e2e.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/places_e2e.py -v ${group})
  set_tests_properties(places_e2e.${group} PROPERTIES ENVIRONMENT "${PM_DND_E2E_ENV}" SKIP_RETURN_CODE 77 TIMEOUT 300)
  # Drags share the X server's one XdndSelection and the window's place on
  # the screen (see dnd.cmake).
  set_tests_properties(places_e2e.${group} PROPERTIES RESOURCE_LOCK "xdnd;xserver")
  # In the run's own TMPDIR (scripts/test-tmpdir.sh) the sftp mount of
  # RemotePlacesTest fails to connect; until that is understood these tests
  # keep /tmp (the leftover check then judges their processes and displays,
  # not their folders).
  set_property(TEST places_e2e.${group} APPEND PROPERTY ENVIRONMENT "TMPDIR=/tmp")
endforeach()

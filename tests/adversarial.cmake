# The adversarial suite: one table of hostile cases (tests/e2e/adversarial_cases.py),
# run on the argument route and on the drop route against the real program
# under Xvfb, with the stub terminal recording how each session was started.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PM_ADVERSARIAL_ENV
    "PATHMOOR_BIN=$<TARGET_FILE:pathmoor>"
    "STUB_TERMINAL=$<TARGET_FILE:stub_terminal>"
    "XDND_SOURCE=$<TARGET_FILE:xdnd_source>"
    "WM_DELETE=$<TARGET_FILE:wm_delete>")
# One test for each test class, named adversarial_e2e.CLASS whichever script
# holds the class (SCRIPT/CLASS below): the table on both routes
# (adversarial_e2e.py), the drag-and-drop protocol under abuse
# (adversarial_protocol_e2e.py), the X server lost, Pathmoor's windows
# destroyed by another client and the Wayland compositor killed under
# XWayland (adversarial_xloss_e2e.py).
foreach(entry adversarial_e2e/ArgumentRouteTest adversarial_e2e/DropRouteTest
              adversarial_protocol_e2e/ProcessHygieneTest adversarial_protocol_e2e/ProtocolAbuseTest
              adversarial_e2e/HeldFolderTest adversarial_xloss_e2e/ServerLossTest adversarial_e2e/NodeCallerTest
              adversarial_xloss_e2e/ForeignDestroyTest adversarial_xloss_e2e/CompositorLossTest
              adversarial_e2e/RememberedFolderTest adversarial_e2e/Latin1LocaleTest)
  string(REGEX MATCH "^[^/]+" script ${entry})
  string(REGEX MATCH "[^/]+$" group ${entry})
  add_test(NAME adversarial_e2e.${group}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${script}.py -v ${group})
  set_tests_properties(adversarial_e2e.${group} PROPERTIES ENVIRONMENT "${PM_ADVERSARIAL_ENV}"
                       SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS adversarial)
endforeach()
# The drop tests share the X server's one XdndSelection with every other test
# that drags, and every Pathmoor window stands at the same place on the
# screen: like the other drop tests, each has the server to itself.
set_tests_properties(adversarial_e2e.DropRouteTest adversarial_e2e.ProcessHygieneTest
                     adversarial_e2e.ProtocolAbuseTest adversarial_e2e.HeldFolderTest
                     adversarial_e2e.ForeignDestroyTest adversarial_e2e.RememberedFolderTest
                     adversarial_e2e.Latin1LocaleTest PROPERTIES RESOURCE_LOCK "xdnd;xserver")

# The real-desktop matrices (label "matrix") each start a whole desktop:
# a compositor or window manager, a file manager with its helpers, a bus,
# terminals. Two of them side by side on a two-core machine starve each
# other's sessions of time (a compositor that has not drawn, a file manager
# still loading), so they take one lock and run one at a time; the lighter
# tests fill the other slot of `ctest -j2` meanwhile.
function(pm_one_desktop_at_a_time)
  get_property(all DIRECTORY PROPERTY TESTS)
  foreach(t ${all})
    get_test_property(${t} LABELS labels)
    if(labels AND "matrix" IN_LIST labels)
      set_property(TEST ${t} APPEND PROPERTY RESOURCE_LOCK pm_desktop)
    endif()
  endforeach()
endfunction()
pm_one_desktop_at_a_time()

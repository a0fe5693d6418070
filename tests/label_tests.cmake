# Run by ctest in a test folder once the folder's discovered tests are defined
# (tests/CMakeLists.txt writes the lists): `e2e` on every test of a program
# that starts the deliverables, `slow` on each test the slow list names.
foreach(program IN LISTS morvane_programs)
  # ctest reads this without the project's policies: no if(IN_LIST).
  set(program_labels)
  list(FIND morvane_e2e_programs "${program}" e2e)
  if(NOT e2e EQUAL -1)
    list(APPEND program_labels e2e)
  endif()
  foreach(test IN LISTS ${program}_TESTS)
    set(labels ${program_labels})
    # A parameterised test's name goes on with "  # GetParam() = ..." in ctest.
    string(FIND "${test}" "  # " end)
    string(SUBSTRING "${test}" 0 ${end} name)
    foreach(slow IN LISTS morvane_slow_tests)
      string(FIND "${name}" "${slow}" at)
      if(name STREQUAL slow OR (at EQUAL 0 AND slow MATCHES "/$"))
        list(APPEND labels slow)
        break()
      endif()
    endforeach()
    if(labels)
      set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endforeach()

# Run after a test executable is linked: writes one ctest test per GoogleTest suite, each running
# that suite's tests in one process. A sanitized process costs about half a second to start and
# to leak-check at exit, so a process per test would spend most of the test time on that.
# Input: TEST_EXECUTABLE, CTEST_FILE, TEST_WORKING_DIR.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # Suite lines end with a dot; test lines are indented.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND content
      "add_test([=[${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${TEST_WORKING_DIR}]=]"
      " ENVIRONMENT \"\${KORVATH_TEST_ENVIRONMENT}\")\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")

# Writes the ctest file of one test program: one ctest test per test suite, a process that runs
# that suite's cases (`--gtest_filter=<suite>.*`). A sanitized process takes a fifth of a second
# to start and exit, so one process per case would spend more on start-ups than on most cases.
# A suite of more than MAX_CASES cases is run in parts of MAX_CASES cases at most (the parts named
# <suite>:1, <suite>:2, ...), so that one long suite does not hold back the end of a parallel run.
# ctest starts the tests of higher COST first: a part's cost is its number of cases, times
# CASE_COST (the end-to-end tests, which run the runner, are the long ones), times 20 for a
# parameterised suite (one body over many generated inputs), so that the long tests do not start
# last and hold back the end of the run. A few suites are long for their number of cases (a
# parameterised body in a plain test, an oracle over many generated shapes): named in LONG_SUITES,
# each of their parts gets LONG_COST, so that they too start among the first.
# A failing case is named in its process's output ("[  FAILED  ] <suite>.<case>"), which ctest
# shows for every failed test.
#
# Run at build time, after the program is linked:
#   cmake -DEXE=<program> -DOUT=<ctest file> -DLABEL=<label> -DMAX_CASES=<n> -DCASE_COST=<n>
#         -DENV=<NAME=value|...> -DTIMEOUT=<seconds> [-DLONG_SUITES=<suite>|... -DLONG_COST=<n>]
#         -P suite_tests.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors
                TIMEOUT ${TIMEOUT})
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}${errors}")
endif()

# The listing: a suite's line "Suite." (maybe "  # TypeParam = ..." after it), then its cases
# indented by two spaces (maybe "  # GetParam() = ..." after each).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)$")
    list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

function(quoted out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

quoted(exe "${EXE}")
set(script "")
string(REPLACE "|" ";" env "${ENV}")
quoted(qlabel "${LABEL}")
quoted(qenv "${env}")
set(property_text " LABELS ${qlabel} SKIP_RETURN_CODE 77 ENVIRONMENT ${qenv}")

string(REPLACE "|" ";" long_suites "${LONG_SUITES}")

macro(add_suite_test name filter cases)
  list(LENGTH ${cases} case_count)
  math(EXPR cost "${case_count} * ${CASE_COST}")
  if("${name}" MATCHES "/")
    math(EXPR cost "${cost} * 20")
  endif()
  string(REGEX REPLACE ":[0-9]+$" "" base_name "${name}")
  if(base_name IN_LIST long_suites AND cost LESS LONG_COST)
    set(cost ${LONG_COST})
  endif()
  quoted(qname "${name}")
  quoted(qfilter "--gtest_filter=${filter}")
  string(APPEND script "add_test(${qname} ${exe} ${qfilter})\n")
  string(APPEND script "set_tests_properties(${qname} PROPERTIES${property_text} COST ${cost})\n")
  if("${filter}" MATCHES "(^|[.:])DISABLED_")
    string(APPEND script "set_tests_properties(${qname} PROPERTIES DISABLED TRUE)\n")
  endif()
endmacro()

foreach(suite IN LISTS suites)
  set(cases ${cases_${suite}})
  set(enabled "")
  set(disabled "")
  foreach(case IN LISTS cases)
    if(suite MATCHES "^DISABLED_" OR case MATCHES "^DISABLED_")
      list(APPEND disabled "${case}")
    else()
      list(APPEND enabled "${case}")
    endif()
  endforeach()
  list(LENGTH enabled count)
  if(count EQUAL 0)
    # Only disabled cases: listed as a disabled test, as gtest lists them.
    add_suite_test("${suite}" "${suite}.DISABLED_*" disabled)
    continue()
  endif()
  if(count LESS_EQUAL MAX_CASES)
    add_suite_test("${suite}" "${suite}.*" enabled)
    continue()
  endif()
  # Parts of near-equal size, the cases in the order of the listing.
  math(EXPR parts "(${count} + ${MAX_CASES} - 1) / ${MAX_CASES}")
  set(index 0)
  foreach(part RANGE 1 ${parts})
    math(EXPR end "(${count} * ${part}) / ${parts}")
    set(filter "")
    set(part_cases "")
    while(index LESS end)
      list(GET enabled ${index} case)
      list(APPEND part_cases "${case}")
      if(filter STREQUAL "")
        set(filter "${suite}.${case}")
      else()
        string(APPEND filter ":${suite}.${case}")
      endif()
      math(EXPR index "${index} + 1")
    endwhile()
    add_suite_test("${suite}:${part}" "${filter}" part_cases)
  endforeach()
endforeach()

file(WRITE "${OUT}" "${script}")

# cmake -DBUILD_DIR=<tree> -P CheckTestNames.cmake
# Fails when a test found in the tree's GoogleTest executables has a name ctest cannot keep:
# ctest records each test's time as "<name> <runs> <seconds>" (CTestCostData.txt, and the seed
# tests/ctest-costs.txt), so a name with a blank is read as other numbers, and a name holding a
# printed value (an address) changes from run to run. Run by ctest after every executable listed
# its tests.
cmake_policy(VERSION 3.25)
file(GLOB_RECURSE lists "${BUILD_DIR}/tests/*_tests.cmake")
set(bad "")
set(count 0)
foreach(list IN LISTS lists)
    file(STRINGS "${list}" lines REGEX "^add_test\\(")
    foreach(line IN LISTS lines)
        # add_test([=[<name>]=] <command>...)
        string(REGEX REPLACE "^add_test\\( *\\[(=*)\\[(.*)$" "\\2" rest "${line}")
        string(FIND "${rest}" "]" end)
        string(SUBSTRING "${rest}" 0 ${end} name)
        math(EXPR count "${count} + 1")
        if(name MATCHES "[ \t#]")
            string(APPEND bad "  ${name}\n")
        endif()
    endforeach()
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "No test lists under ${BUILD_DIR}/tests")
endif()
if(bad)
    message(FATAL_ERROR "Test names with a blank or a printed value (give the cases a name generator):\n${bad}")
endif()
message(STATUS "${count} test names, none with a blank")

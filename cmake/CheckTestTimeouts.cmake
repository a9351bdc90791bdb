# SPDX-FileCopyrightText: 2027 The Nimbral developers
# SPDX-License-Identifier: GPL-3.0-or-later

# cmake -D TEST_DIR=<build dir> -P cmake/CheckTestTimeouts.cmake
# Fails, naming them, when any test registered in TEST_DIR has no time limit of its own: without
# one a deadlock holds up the whole run instead of failing that test.
execute_process(
    COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${TEST_DIR}" --show-only=json-v1
    OUTPUT_VARIABLE info
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest could not list the tests of ${TEST_DIR}")
endif()
string(JSON tests GET "${info}" tests)
string(JSON count LENGTH "${tests}")
if(count EQUAL 0)
    message(FATAL_ERROR "no tests registered in ${TEST_DIR}")
endif()
# Each test holds at most one TIMEOUT: as many as there are tests means all are limited (a limit
# of 0 is written as no property). Only otherwise are the tests walked one by one, which reads
# the whole list again for each test.
string(REGEX MATCHALL "\"name\" : \"TIMEOUT\"" limits "${tests}")
list(LENGTH limits limitCount)
if(limitCount EQUAL count)
    return()
endif()
set(missing 0)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON test GET "${tests}" ${index})
    string(JSON name GET "${test}" name)
    set(limited FALSE)
    string(JSON properties ERROR_VARIABLE none GET "${test}" properties)
    if(NOT none)
        string(JSON propertyCount LENGTH "${properties}")
        if(propertyCount GREATER 0)
            math(EXPR lastProperty "${propertyCount} - 1")
            foreach(at RANGE ${lastProperty})
                string(JSON property GET "${properties}" ${at} name)
                if(property STREQUAL "TIMEOUT")
                    string(JSON seconds GET "${properties}" ${at} value)
                    if(seconds GREATER 0)
                        set(limited TRUE)
                    endif()
                endif()
            endforeach()
        endif()
    endif()
    if(NOT limited)
        message(NOTICE "no TIMEOUT: ${name}")
        math(EXPR missing "${missing} + 1")
    endif()
endforeach()
if(missing GREATER 0)
    message(FATAL_ERROR "${missing} of ${count} tests have no time limit")
endif()

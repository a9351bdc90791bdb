# SPDX-FileCopyrightText: 2027 The Nimbral developers
# SPDX-License-Identifier: GPL-3.0-or-later

# nimbral_add_test(NAME [GUI] [TIMEOUT SECONDS] SOURCES ... LIBS ... [ENVIRONMENT VAR=VALUE ...]
#                  [LABELS ...])
# One GoogleTest executable; every test case becomes a CTest test. Tests run in a time zone with
# daylight saving so that local/UTC mix-ups fail.
# GUI: the tests drive the real QML in real windows. Discovery and every run go through the
# wrapper that starts a private X display; they run in the app's style, carry the label "gui" and
# get the GUI test main with the window and app fixtures (nimbral_gui_test_support).
# Every test has a time limit, so that a deadlock fails that test instead of holding up the run:
# by default 120 s, 300 s for GUI tests, or TIMEOUT for suites that run services or whole flows.
# A test that waits for an event gives up within 30 s and fails, well inside these. Sanitizer
# builds run several times slower and get twice the limit.
function(nimbral_add_test name)
    cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set(environment "TZ=Europe/Berlin" ${T_ENVIRONMENT})
    set(labels ${T_LABELS})
    if(T_TIMEOUT)
        set(timeout ${T_TIMEOUT})
    elseif(T_GUI)
        set(timeout 300)
    else()
        set(timeout 120)
    endif()
    if(NIMBRAL_SANITIZE)
        math(EXPR timeout "${timeout} * 2")
    endif()
    if(T_GUI)
        set(support nimbral_gui_test_support)
        list(APPEND environment "QT_QUICK_CONTROLS_STYLE=Material")
        list(APPEND labels gui)
        set_target_properties(${name} PROPERTIES
            CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-xvfb)
    else()
        set(support nimbral_test_support)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${support} GTest::gtest GTest::gmock)
    # The time limit goes with each discovered test itself: the list ${name}_TESTS leaves out
    # every test whose name holds a square bracket (a parameter printed as an IPv6 address, say),
    # so a limit set through that list would miss them.
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT ${timeout})
    # gtest_discover_tests drops the separators of list values on their way into the discovered
    # tests (two variables would arrive as two property names), so the list properties are set by
    # a script of ours that CTest reads after the discovered tests and their list, ${name}_TESTS.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(CONFIGURE OUTPUT ${script} @ONLY CONTENT [[
foreach(test IN LISTS @name@_TESTS)
    set_tests_properties("${test}" PROPERTIES
        ENVIRONMENT [==[@environment@]==]
        LABELS [==[@labels@]==])
endforeach()
]])
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

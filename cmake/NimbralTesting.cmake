# nimbral_add_test(NAME SOURCES ... LIBS ... [ENVIRONMENT VAR=VALUE ...] [LABELS ...])
# One GoogleTest executable; every test case becomes a CTest test. Tests run in a time zone with
# daylight saving so that local/UTC mix-ups fail.
function(nimbral_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} nimbral_test_support GTest::gtest GTest::gmock)
    # Property values are lists; escape their separators so that gtest_discover_tests passes each
    # property through whole instead of splitting it into further property names.
    set(environment "TZ=Europe/Berlin" ${T_ENVIRONMENT})
    string(REPLACE ";" "\\;" environment "${environment}")
    set(properties ENVIRONMENT "${environment}")
    if(T_LABELS)
        string(REPLACE ";" "\\;" labels "${T_LABELS}")
        list(APPEND properties LABELS "${labels}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES ${properties})
endfunction()

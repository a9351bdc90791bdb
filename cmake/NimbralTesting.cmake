# nimbral_add_test(NAME SOURCES ... LIBS ... [ENVIRONMENT ...] [LABELS ...])
# One GoogleTest executable; every test case becomes a CTest test. Tests run in a time zone with
# daylight saving so that local/UTC mix-ups fail, and find the shared fixtures by a definition.
function(nimbral_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} nimbral_test_support GTest::gtest GTest::gmock)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES
            ENVIRONMENT "TZ=Europe/Berlin;${T_ENVIRONMENT}"
            LABELS "${T_LABELS}")
endfunction()

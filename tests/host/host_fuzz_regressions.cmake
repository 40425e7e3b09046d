# Faults the INI fuzzer found (fuzz/fuzz_profile.cpp), kept fixed.
qilan_add_test(test_host_fuzz_regressions
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_regressions_test.cpp
    LIBS qilan_host
    GTEST)

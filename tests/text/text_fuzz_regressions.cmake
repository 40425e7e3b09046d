# Faults the pattern fuzzer found (fuzz/fuzz_regex_pattern.cpp), kept fixed.
qilan_add_test(test_text_fuzz_regressions
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_regressions_test.cpp
    LIBS qilan_text
    GTEST)

# The /proc reading the benchmarks and the soak share, on a process tree the test makes.
qilan_add_test(test_process_memory
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_memory_test.cpp
    GTEST TIMEOUT 60)

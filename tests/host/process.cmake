qilan_add_test(test_process
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
    LIBS qilan_host
    GTEST)

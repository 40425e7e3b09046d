# The window's own answer gaps, apart from the time a loaded machine keeps a thread waiting.
qilan_add_test(test_answer_gap SOURCES ${CMAKE_CURRENT_LIST_DIR}/answer_gap_test.cpp GTEST TIMEOUT 60
    LIBS Threads::Threads)

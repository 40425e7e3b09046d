qilan_add_test(test_shutdown
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shutdown_test.cpp
    LIBS qilan_services
    GTEST)

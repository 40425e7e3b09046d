qilan_add_test(test_profile
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
    LIBS qilan_host
    GTEST)

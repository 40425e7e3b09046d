# The simulated college site itself, over loopback.
qilan_add_test(test_college_site
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/college_site_test.cpp
    LIBS Qt6::Core Qt6::Network
    GTEST TIMEOUT 60)

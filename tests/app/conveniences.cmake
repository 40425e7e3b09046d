qilan_add_test(test_conveniences
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/conveniences_test.cpp
    LIBS qilan_app qilan_host_ui GTest::gtest Qt6::Test
    XVFB TIMEOUT 120)

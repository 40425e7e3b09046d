qilan_add_test(test_main_window
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_test.cpp
    LIBS qilan_app qilan_host_ui GTest::gtest Qt6::Test
    XVFB TIMEOUT 180 COST 8)

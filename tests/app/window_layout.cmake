# Every window of the program as drawn: controls inside their parents, apart from one
# another and readable; and how the toolkit builds a description into widgets.
qilan_add_test(test_window_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_layout_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/browser_gtest_main.cpp
    LIBS qilan_app qilan_host_ui Qt6::Test GTest::gtest XVFB TIMEOUT 120)

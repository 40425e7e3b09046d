# The login check and the course window with the real browser engine.
qilan_add_test(test_login_check SOURCES ${CMAKE_CURRENT_LIST_DIR}/login_check_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/browser_gtest_main.cpp
    LIBS qilan_app qilan_host_ui Qt6::Test GTest::gtest XVFB TIMEOUT 120 COST 11)

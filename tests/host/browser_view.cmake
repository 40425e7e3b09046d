# BrowserView with the real browser engine under Xvfb, sharing cookies with fetchPage.
qilan_add_test(test_browser_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_view_test.cpp
    LIBS qilan_host_ui PkgConfig::CPP_HTTPLIB Qt6::Test GTest::gtest Threads::Threads XVFB TIMEOUT 120 COST 32)

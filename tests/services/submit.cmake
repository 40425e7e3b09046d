# The new-region form and a whole submission against a mail server on loopback.
qilan_add_test(test_submit
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/submit_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/mail_test_server.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/widgets_gtest_main.cpp
    LIBS qilan_services_ui PkgConfig::CPP_HTTPLIB GTest::gtest Qt6::Test Qt6::Network Threads::Threads
    TIMEOUT 90)

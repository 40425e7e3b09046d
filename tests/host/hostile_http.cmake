# fetchPage against sites that fall silent, send endless pages or headers, or loop.
qilan_add_test(test_hostile_http
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_http_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/core_gtest_main.cpp
    LIBS qilan_host PkgConfig::CPP_HTTPLIB GTest::gtest Threads::Threads TIMEOUT 90 COST 14)

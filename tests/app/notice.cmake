# The notice and announcement pages over loopback: values, start-up's update check,
# the announcement and the two page buttons.
qilan_add_test(test_notice
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/notice_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/widgets_gtest_main.cpp
    LIBS qilan_app PkgConfig::CPP_HTTPLIB GTest::gtest Threads::Threads
    TIMEOUT 60)

# The notice and announcement pages over loopback: values, start-up's update check,
# the announcement and the two page buttons.
qilan_add_test(test_notice
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/notice_test.cpp
    LIBS qilan_services_ui GTest::gtest Threads::Threads
    TIMEOUT 60)

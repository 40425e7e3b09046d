# The mail conversation against mail servers that fall silent or send garbage.
qilan_add_test(test_hostile_mail
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_mail_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/core_gtest_main.cpp
    LIBS qilan_services Qt6::Network GTest::gtest Threads::Threads TIMEOUT 90 COST 35)

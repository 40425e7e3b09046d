# The shutdown tab's minutes box, buttons and Enter; a recorder takes the command lines.
qilan_add_test(test_shutdown_ui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shutdown_ui_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/widgets_gtest_main.cpp
    LIBS qilan_app GTest::gtest Qt6::Test
    TIMEOUT 60)

# The command line: how it is read, and --help, --version and a misused line answered by
# the real program with no display at all.
qilan_add_test(test_command_line
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/core_gtest_main.cpp
    LIBS qilan_app GTest::gtest Qt6::Core
    TIMEOUT 60)
# The test runs the program binary beside it; keep that binary current.
add_dependencies(test_command_line qilan-study)

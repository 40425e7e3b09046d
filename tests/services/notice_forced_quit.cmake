# The real program told to quit by the notice page; its own X server, xdotool answers the box.
qilan_add_test(test_notice_forced_quit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/notice_forced_quit_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/core_gtest_main.cpp
    LIBS qilan_text PkgConfig::CPP_HTTPLIB GTest::gtest Qt6::Core Threads::Threads
    XVFB TIMEOUT 120)
# The test runs the program binary beside it; keep that binary current.
add_dependencies(test_notice_forced_quit qilan-study)

# Start-up against a publisher that never answers: the window first, then the notices.
# Each case needs a process of its own: the main window's end is the program's.
qilan_add_test(test_startup_notices_silent
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_notices_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/browser_gtest_main.cpp
    LIBS qilan_app qilan_host_ui Qt6::Test GTest::gtest Threads::Threads XVFB TIMEOUT 90 COST 8
    ARGS --gtest_filter=*TakesTheRequestAndNeverAnswers)
qilan_add_test(test_startup_notices_dropped RUNS test_startup_notices_silent XVFB TIMEOUT 90 COST 8
    ARGS --gtest_filter=*DropsEveryPacket)
qilan_add_test(test_startup_notices_esc RUNS test_startup_notices_silent XVFB TIMEOUT 90 COST 6
    ARGS --gtest_filter=*escWhileTheNoticesWait*)

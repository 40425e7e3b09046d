# What prepareBrowserEngine sets up for the process before the engine starts.
qilan_add_test(test_browser_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_engine_test.cpp
    GTEST LIBS qilan_host_ui)

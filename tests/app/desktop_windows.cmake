# The program's windows and its tray messages under a real window manager and
# notification area (openbox and trayer), started by the test on its own X server.
qilan_add_test(test_desktop_windows
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_windows_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/desktop_gtest_main.cpp
    LIBS qilan_app qilan_host_ui qilan_study_ui GTest::gtest Qt6::Test X11::X11
    XVFB TIMEOUT 120 COST 30)

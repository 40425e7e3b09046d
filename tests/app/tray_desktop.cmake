# Under a real window manager and notification area (openbox and trayer), started by
# the test itself on its own X server.
qilan_add_test(test_tray_desktop
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_desktop_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/desktop_gtest_main.cpp
    LIBS qilan_app qilan_host_ui GTest::gtest Qt6::Test X11::X11 X11::Xtst
    XVFB TIMEOUT 120)

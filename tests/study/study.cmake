# The auto-study engine: selection tables, pointer input, dialog dismisser,
# study window and controller.
qilan_add_test(test_study_dismisser_tables
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dismisser_tables_test.cpp
    LIBS qilan_study qilan_host_ui GTEST)
qilan_add_test(test_study_input_synth_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_synth_x11_test.cpp
    LIBS qilan_host_ui Qt6::Test XVFB TIMEOUT 60)
qilan_add_test(test_study_input_synth_fallback
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_synth_fallback_test.cpp
    LIBS qilan_host_ui Qt6::Test TIMEOUT 60)
qilan_add_test(test_study_window
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/study_window_test.cpp
    LIBS qilan_study_ui qilan_host_ui PkgConfig::CPP_HTTPLIB Qt6::Test Threads::Threads X11::X11 X11::Xtst XVFB TIMEOUT 120 COST 65)
qilan_add_test(test_auto_study
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/auto_study_test.cpp
    LIBS qilan_app qilan_host_ui qilan_study_ui Qt6::Test XVFB TIMEOUT 200 COST 85)
qilan_add_test(test_auto_study_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/auto_study_e2e_test.cpp
    LIBS qilan_app qilan_host_ui qilan_study_ui Qt6::Test X11::X11 XVFB TIMEOUT 240 COST 95
    ARGS studiesBothCoursesUnattendedThenRunsOnTheEmptyList)
# The same run with a window manager that maps and places the windows, and the start
# click made ten times over.
qilan_add_test(test_auto_study_e2e_wm RUNS test_auto_study_e2e XVFB TIMEOUT 400 COST 160
    ENV QILAN_TEST_DESKTOP=openbox)
# Clicks handed to the page: the same run on a desktop in use, another window over the
# study window and the pointer parked, under a window manager.
qilan_add_test(test_auto_study_e2e_page_clicks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_clicks_e2e_test.cpp
    LIBS qilan_app qilan_host_ui qilan_study_ui Qt6::Test X11::X11 XVFB TIMEOUT 240 COST 100)

# Course media of each format in the program's browser, shown and hidden.
qilan_add_test(test_browser_media SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_media_test.cpp
    LIBS qilan_host_ui Qt6::Test Qt6::Network XVFB TIMEOUT 240 COST 90)

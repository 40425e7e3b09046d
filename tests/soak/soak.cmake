# The unattended study day, short: six courses, every fault of the site once. The long
# day (half an hour and more) runs the same binary from scripts/soak.sh.
qilan_add_test(test_soak
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak_driver.cpp
    LIBS qilan_app qilan_host_ui qilan_study_ui Threads::Threads XVFB TIMEOUT 400 COST 175)

# The site's reads and the probe against the simulated college site.
qilan_add_test(test_site_probe SOURCES ${CMAKE_CURRENT_LIST_DIR}/site_probe_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/core_gtest_main.cpp
    LIBS qilan_site GTest::gtest Qt6::Network)

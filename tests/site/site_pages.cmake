# The site's addresses and extractions over small pages; no network.
qilan_add_test(test_site_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/site_pages_test.cpp LIBS qilan_site GTEST)

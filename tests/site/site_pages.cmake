qilan_add_test(NAME test_site_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/site_pages_test.cpp LIBS qilan_site GTEST)

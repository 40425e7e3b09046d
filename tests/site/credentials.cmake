qilan_add_test(test_credentials
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/credentials_file_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/credentials_protection_test.cpp
    LIBS qilan_site
    GTEST)

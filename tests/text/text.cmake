qilan_add_test(test_text
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/codepage_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/page_text_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/regex_object_test.cpp
    LIBS qilan_text
    GTEST)

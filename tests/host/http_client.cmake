qilan_add_test(test_http_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp
    LIBS qilan_host Threads::Threads GTEST TIMEOUT 60)

# fetchPage and the shared cookie store against small servers on loopback ports.
qilan_add_test(test_http_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp
    LIBS qilan_host PkgConfig::CPP_HTTPLIB Threads::Threads GTEST TIMEOUT 60)

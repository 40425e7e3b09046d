# The mail client against scripted mail servers on loopback, and the mail text itself.
qilan_add_test(test_mail
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/mail_test_server.cpp
        ${CMAKE_CURRENT_LIST_DIR}/mail_message_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/mail_reply_reader_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/mail_client_test.cpp
    LIBS qilan_services Qt6::Network
    GTEST)

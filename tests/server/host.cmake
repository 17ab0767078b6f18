# Server host, start-up pieces and the document service frame.
tarvane_add_test(test_server_host SOURCES host/tst_serverhost.cpp LIBS tarvane_server)
tarvane_add_test(test_server_frame SOURCES host/tst_frame.cpp LIBS tarvane_server)

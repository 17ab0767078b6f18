# Provider data packets from query rows, straight from a database (no server around them).
tarvane_add_test(test_server_providerdata SOURCES frame/tst_providerdata.cpp LIBS tarvane_server_frame tarvane_data)

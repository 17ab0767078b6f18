# Provider data packets from query rows, straight from a database (no server around them).
tarvane_add_test(test_server_providerdata SOURCES frame/tst_providerdata.cpp LIBS tarvane_server_frame tarvane_data)
# The label window's serial kept by the server (both engines).
tarvane_add_test(test_server_barcodeserial SOURCES frame/tst_barcodeserial.cpp LIBS tarvane_server)

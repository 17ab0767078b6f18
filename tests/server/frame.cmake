# Provider data packets from query rows, straight from a database (no server around them).
tarvane_add_test(test_server_providerdata SOURCES frame/tst_providerdata.cpp LIBS tarvane_server_frame tarvane_data)
# The label window's serial kept by the server (both engines).
tarvane_add_test(test_server_barcodeserial SOURCES frame/tst_barcodeserial.cpp LIBS tarvane_server)
# Provider results in packets through the client's datasets: an in-process server on a fresh
# archive (both engines), small packets, a small spool limit and a small message limit.
# Long by nature: each engine's half runs apart, and a list's every order is one function row.
tarvane_add_test(test_server_paging SOURCES frame/tst_paging.cpp
                 LIBS tarvane_server tarvane_archive tarvane_client tarvane_reports tarvane_data
                 PER_ENGINE FUNCTION_TIMEOUT 900 SHARDS 4 SHARD_ROWS)
# Client results read row by row into packets under the session's policy (both engines).
tarvane_add_test(test_server_clientread SOURCES frame/tst_clientread.cpp LIBS tarvane_server_frame tarvane_data tarvane_db)
# The work lists (treatment search, late treatments, assigned treatments and documents) read
# by key in every order, against the whole statement sorted at once (both engines).
tarvane_add_test(test_server_treatmentpaging SOURCES frame/tst_treatmentpaging.cpp
                 LIBS tarvane_server tarvane_treatments tarvane_workflow tarvane_client tarvane_reports tarvane_data
                 PER_ENGINE FUNCTION_TIMEOUT 900)

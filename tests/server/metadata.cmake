# Descriptive data of documents, folders, treatments, employees and departments over the wire:
# an in-process server on a fresh archive (SQLite; PostgreSQL with TARVANE_TEST_PG).
tarvane_add_test(test_server_metadata SOURCES metadata/tst_metadata.cpp LIBS tarvane_server tarvane_data)

# The same methods in the real server program (end-to-end harness), over TCP and HTTP.
tarvane_add_test(test_server_metadata_e2e SOURCES metadata/tst_metadata_e2e.cpp
                 LIBS tarvane_e2e_harness tarvane_appserver tarvane_data tarvane_core LABELS e2e)

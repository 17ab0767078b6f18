# Descriptive data of documents, folders, treatments, employees and departments over the wire:
# an in-process server on a fresh archive (SQLite; PostgreSQL with TARVANE_TEST_PG).
tarvane_add_test(test_server_metadata SOURCES metadata/tst_metadata.cpp LIBS tarvane_server tarvane_data)

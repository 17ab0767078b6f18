# The document store: uploads, folders, copy-out, check-in, locks, moves and deletions over the
# wire (in-process server on a fresh archive; SQLite, and PostgreSQL with TARVANE_TEST_PG), and
# the durability of uploads when the real server program is killed.
tarvane_add_test(test_server_store SOURCES store/tst_store.cpp LIBS tarvane_server tarvane_maintenance tarvane_e2e_harness Qt6::Concurrent
                 SHARDS 4)
tarvane_add_test(test_server_store_durability SOURCES store/tst_durability.cpp
    LIBS tarvane_test_durability tarvane_e2e_harness tarvane_db LABELS e2e)

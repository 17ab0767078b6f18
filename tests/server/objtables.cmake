# Object tables, TMethodAdmin's files and maintenance over the wire (SQLite; PostgreSQL with
# TARVANE_TEST_PG).
tarvane_add_test(test_server_objtables SOURCES objtables/tst_objtables.cpp LIBS tarvane_server)
# The DDL of object tables directly on both engines.
tarvane_add_test(test_server_objecttablesql SOURCES objtables/tst_objecttablesql.cpp LIBS tarvane_server_objtables)

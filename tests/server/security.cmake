# Accounts, rights, permissions, login and the client-SQL policy.
# The rules and the throttle are pure logic and are tested on their own.
tarvane_add_test(test_server_security_rules
    SOURCES security/tst_rules.cpp LIBS tarvane_server_security)

# Over the wire: an in-process server on a fresh archive (SQLite; PostgreSQL with TARVANE_TEST_PG).
# Its functions check dozens of slow password hashes each (what a guesser costs the server).
tarvane_add_test(test_server_security SOURCES security/tst_accounts.cpp LIBS tarvane_server tarvane_test_deltas
                 FUNCTION_TIMEOUT 900 SHARDS 4)

# What clients may write and run over the wire: employees' passwords, the server's own columns
# and rows, SQL functions, the statement time limit and the one id allocator.
tarvane_add_test(test_server_clientwrites SOURCES security/tst_clientwrites.cpp
    LIBS tarvane_server tarvane_test_deltas Qt6::Concurrent)

# The settings that steer the server: guarded by the name the server reads them by, whatever
# the change log claims; one row per name, checked when the server starts.
tarvane_add_test(test_server_settingsguard SOURCES security/tst_settingsguard.cpp
    LIBS tarvane_server tarvane_maintenance tarvane_test_deltas)

# Rights, permission rows, permission text and credentials on a real archive, without the wire.
tarvane_add_test(test_server_permissions SOURCES security/tst_permissions.cpp LIBS tarvane_server_security)

# Fuzzing of the account texts (clang, libFuzzer): cmake -DTARVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
if(TARVANE_FUZZ)
    add_executable(fuzz_server_accounttexts security/fuzz_accounttexts.cpp)
    target_compile_options(fuzz_server_accounttexts PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_server_accounttexts PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_server_accounttexts PRIVATE tarvane_server_security tarvane_warnings)
endif()

# End to end through the real server program (the harness of tests/e2e).
tarvane_add_test(test_server_security_e2e SOURCES security/tst_e2e_accounts.cpp
    LIBS tarvane_e2e_harness tarvane_test_deltas tarvane_appserver tarvane_data tarvane_core LABELS e2e)

# The screen and grant rules end to end on both engines: accounts made by a user-maker, group
# moves, an account without screen rows, and the screens a restart writes for older archives.
tarvane_add_test(test_server_rights_e2e SOURCES security/tst_e2e_rights.cpp
    LIBS tarvane_e2e_harness tarvane_test_deltas tarvane_appserver tarvane_data tarvane_core LABELS e2e)

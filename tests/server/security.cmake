# Accounts, rights, permissions, login and the client-SQL policy.
# The rules and the throttle are pure logic and are tested on their own.
tarvane_add_test(test_server_security_rules
    SOURCES security/tst_rules.cpp
            ${CMAKE_SOURCE_DIR}/src/server/security/securityrules.cpp
            ${CMAKE_SOURCE_DIR}/src/server/security/loginthrottle.cpp
    LIBS Qt6::Core)
target_include_directories(test_server_security_rules PRIVATE ${CMAKE_SOURCE_DIR}/src)

# Over the wire: an in-process server on a fresh archive (SQLite; PostgreSQL with TARVANE_TEST_PG).
tarvane_add_test(test_server_security SOURCES security/tst_accounts.cpp security/deltas.cpp security/deltas.h
    LIBS tarvane_server)

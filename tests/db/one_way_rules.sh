#!/usr/bin/env bash
# The database layer is the server's one way to the database: server code (src/server, the
# workflow engine included) runs statements through BoundSql (Prepared for loops) and the
# connection's routines, writes through WriteTransaction (join-or-begin where it may run inside
# a caller's), leaves the engines' differences to EngineSql (the list planners' to ListPlanSql,
# the reading of SQLite's rows to db/sqliterows.h), and refuses by throwing
# (server/frame/refusal.h) rather than by setting the error text and returning.
#   one_way_rules.sh <source dir>   -> exit 1 and the offending lines when a rule is broken
set -u
src=${1:?source dir}/src/server
failed=0
rule() { # description, extended regex[, folder below src/server]
  local hits
  hits=$(grep -rnE --include='*.cpp' --include='*.h' "$2" "$src${3:+/$3}" | grep -vE '^[^:]+:[0-9]+:\s*//')
  if [ -n "$hits" ]; then
    echo "RULE: $1"
    echo "$hits"
    failed=1
  fi
}
rule "no QSqlQuery of its own (BoundSql, BoundSql::Prepared)" 'QSqlQuery[[:space:]]+[A-Za-z_]+[[:space:]]*[({]|QSqlQuery[[:space:]]*\(|make_(unique|shared)<QSqlQuery>'
rule "no connection of its own through Qt (Tx11AdoConnection)" 'QSqlDatabase::(addDatabase|database)'
rule "no execBound (BoundSql::run/exec)" 'execBound[[:space:]]*\('
rule "no raw transaction (WriteTransaction)" 'beginWrite[[:space:]]*\(|\b(conn|m_conn|c|connection\(\)|conn\(\))(\.|->)(commit|rollback)[[:space:]]*\('
rule "no optional transaction (WriteTransaction::JoinOrBegin)" 'optional<WriteTransaction>'
rule "no transaction statements in SQL text (WriteTransaction)" '"(BEGIN|COMMIT|ROLLBACK)("| IMMEDIATE| TRANSACTION| WORK)'
rule "no refusal by error text (Server::refuse)" '\berrorText\(\)[[:space:]]*=[^=]'
rule "no engine's own SQL words (EngineSql)" 'NULLS (FIRST|LAST)|COLLATE \\"C\\"|strpos\(|instr\('
rule "no engine branch or engine-only SQL in the list planners (ListPlanSql, db/sqliterows.h)" \
  '\bDbEngine\b|INDEXED BY|OFFSET 0\b|ANY \(ARRAY\(|\bsqlite3_' frame
if [ $failed -eq 0 ]; then echo "one-way rules: 1 passed, 0 failed"; else echo "one-way rules: 0 passed, 1 failed"; fi
exit $failed

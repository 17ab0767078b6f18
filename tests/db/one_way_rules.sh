#!/usr/bin/env bash
# The database layer is the server's one way to the database: server code (src/server, the
# workflow engine included) runs statements through BoundSql (Prepared for loops) and the
# connection's routines, writes through WriteTransaction (join-or-begin where it may run inside
# a caller's, a step of it for what is undone on its own), leaves the engines' differences to
# EngineSql (the list planners' to ListPlanSql, the reading of SQLite's rows to
# db/sqliterows.h), and refuses by throwing (core/refusal.h) rather than by setting the error
# text and returning. Its includes point down the areas' order: an area includes only the areas
# it links (src/server/CMakeLists.txt).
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
rule "no savepoints in SQL text (WriteTransaction::Step)" 'SAVEPOINT'
rule "no refusal by error text (Server::refuse)" '\berrorText\(\)[[:space:]]*=[^=]'
rule "no engine's own SQL words (EngineSql)" 'NULLS (FIRST|LAST)|COLLATE \\"C\\"|strpos\(|instr\('
rule "no engine branch or engine-only SQL in the list planners (ListPlanSql, db/sqliterows.h)" \
  '\bDbEngine\b|INDEXED BY|OFFSET 0\b|ANY \(ARRAY\(|\bsqlite3_' frame

# The areas each area may include: itself and the areas it links, directly or through another.
declare -A may=(
  [context]="context"
  [security]="security context"
  [frame]="frame security context"
  [numbering]="numbering frame security context"
  [mail]="mail frame security context"
  [store]="store frame security context"
  [metadata]="metadata store frame security context"
  [objtables]="objtables store frame security context"
  [methodadmin]="methodadmin objtables store frame security context"
  [workflow/engine]="workflow/engine"
  [workflow]="workflow workflow/engine metadata store numbering mail frame security context"
  [host]="host workflow workflow/engine methodadmin objtables metadata store mail numbering frame security context"
)
# One pass over the includes: the including file's area, then the included one's.
upward=$(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#include[[:space:]]*"server/' "$src" |
  while IFS= read -r hit; do
    file=${hit%%:*}
    from=${file#"$src"/}
    [[ $from == workflow/engine/* ]] && from=workflow/engine || from=${from%%/*}
    [[ $hit =~ \"server/([^\"]*)\" ]] || continue
    to=${BASH_REMATCH[1]}
    [[ $to == workflow/engine/* ]] && to=workflow/engine || to=${to%%/*}
    [[ -d "$src/$to" ]] || continue # the server's own folders only
    [[ " ${may[$from]:-} " == *" $to "* ]] || echo "$hit"
  done)
if [ -n "$upward" ]; then
  echo "RULE: includes point down the areas' order (src/server/CMakeLists.txt)"
  echo "$upward"
  failed=1
fi

if [ $failed -eq 0 ]; then echo "one-way rules: 1 passed, 0 failed"; else echo "one-way rules: 0 passed, 1 failed"; fi
exit $failed

#!/usr/bin/env bash
# Regenerates the pictures of the user guide (docs/user/*.md) from the screens the tests draw:
# builds the test programs that take them (debug preset), runs them offscreen on SQLite with
# TARVANE_TEST_OUTPUT set, and copies the chosen grabs into docs/user/img/ under the guide's
# names (English grabs for en.md, Arabic ones for ar.md). The programs that start a server run
# twice: on English archives for the English grabs, and with TARVANE_TEST_ARCHIVE_LANGUAGE=ar on
# Arabic archives (a server speaking Arabic seeds Arabic rows) for the Arabic ones.
set -euo pipefail
cd "$(dirname "$0")/.."

# Programs whose screens show an archive's rows (they start a server with a new archive).
archive_tests=(test_client_e2e test_archive_docadmin test_archive_docscreens test_client_screenfit
       test_admin_metadata test_admin_pickers test_admin_security test_workflow_designer
       test_treatments_browser test_treatments_edit test_treatments_worklists test_workflow_reports
       test_objects_e2e)
# Programs that draw their screens without an archive: run once.
other_tests=(test_client_connection test_archive_docpreview test_imaging_scan test_server_host)
tests=("${archive_tests[@]}" "${other_tests[@]}")

# guide name <- test file; {lang} is en or ar. A file without {lang} serves both guides.
shots=(
  "main-window           client-main-window-{lang}.png"
  "connection            client-setup-connection-{lang}.png"
  "archive               archive-window-{lang}.png"
  "archive-commands      screenfit-DocAdminForm-{lang}.png"
  "properties            properties-{lang}.png"
  "preview               preview-pdf-{lang}.png"
  "search                search-{lang}.png"
  "main-setup            screenfit-ShowMainSetup-{lang}.png"
  "classes               setup-classes-{lang}-sqlite.png"
  "class-fields          class-fields-{lang}-sqlite.png"
  "departments           departments-{lang}-sqlite.png"
  "employees             employees-{lang}-sqlite.png"
  "security              security-tree-{lang}-sqlite.png"
  "group                 group-details-{lang}-sqlite.png"
  "user                  user-details-{lang}-sqlite.png"
  "workflow              designer-workflow-{lang}-sqlite.png"
  "treatments            treatment-browser-{lang}.png"
  "treatment-new         treatments_editor_new_{lang}_sqlite.png"
  "assigned              worklists_assigned-documents_{lang}_sqlite.png"
  "report-late           report-late-{lang}-sqlite.png"
  "folder-details        screenfit-ShowRepFolderDetails-{lang}.png"
  "label                 worklists_treatment-label_{lang}_sqlite.png"
  "barcode               screenfit-ShowDocBarcode-{lang}.png"
  "scan                  imaging/scan-window-{lang}.png"
  "objects-designer      screenfit-ObjectEdit-{lang}.png"
  "objects-entry         sqlite-objects-entry-{lang}.png"
  "server-new-archive    server-new-archive-wizard-{lang}.png"
)

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "${JOBS:-4}" --target "${tests[@]}"

out=$(mktemp -d /tmp/tarvane-shots.XXXXXX)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen
unset TARVANE_TEST_PG   # SQLite only: the guide shows the sqlite grabs
# The windows reach their helper programs where ctest would point them (tests/CMakeLists.txt).
export TARVANE_SCAN_HELPER="$PWD/build/debug/apps/Tarvane/TarvaneScan"
export TARVANE_CAMERA_HELPER="$PWD/build/debug/apps/Tarvane/TarvaneCamera"

# run <folder> <archive language> <programs...>: their grabs into $out/<folder>.
run() {
  local run_name="$1" dir="$out/$1" lang="$2" t exe
  shift 2
  mkdir -p "$dir"
  for t in "$@"; do
    exe=$(find build/debug -type f -name "$t" -perm -u+x | head -n1)
    [[ -n "$exe" ]] || { echo "no program $t" >&2; exit 1; }
    echo "== $t ($run_name)"
    # A failing check does not stop the pictures the other checks drew.
    (cd "$(dirname "$exe")" && TARVANE_TEST_OUTPUT="$dir" TARVANE_TEST_ARCHIVE_LANGUAGE="$lang" "./$t" -silent) \
      || echo "warning: $t reported failures" >&2
  done
}
run en en "${archive_tests[@]}"
# On Arabic archives the checks that expect the server's English messages report failures.
run ar ar "${archive_tests[@]}"
run any en "${other_tests[@]}"

mkdir -p docs/user/img
missing=0
for line in "${shots[@]}"; do
  read -r name file <<<"$line"
  for lang in en ar; do
    f="${file//\{lang\}/$lang}"
    # The grab of the run on this language's archive, else the one of the archive-less programs.
    src="$out/$lang/$f"
    [[ -f "$src" ]] || src="$out/any/$f"
    if [[ -f "$src" ]]; then
      cp "$src" "docs/user/img/$name-$lang.png"
    else
      echo "missing: $f" >&2
      missing=1
    fi
  done
done
echo "pictures in docs/user/img/"
exit "$missing"

#!/usr/bin/env bash
# Installs the build into a temporary prefix, asks the installed scanning helper for its scanners
# and the installed camera helper for its test card, and runs the installed server: its version, then a
# short start without a display on a fresh home (a new archive from [NewArchive]) until it prints
# its ready line, and a stop by SIGTERM. Usage: install_test.sh <build dir>
set -euo pipefail
build="$1"
work="$(mktemp -d /tmp/tarvane-install.XXXXXX)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then kill -KILL "$server_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

exe="$prefix/bin/TarvaneServer"
[ -x "$exe" ] || fail "no $exe"
[ -x "$prefix/bin/Tarvane" ] || fail "no client program"
# The client's scanning helper beside it, answering for SANE's test scanner.
[ -x "$prefix/bin/TarvaneScan" ] || fail "no scanning helper beside the client"
mkdir -p "$work/sane" && echo test >"$work/sane/dll.conf"
# Read whole before grep: grep -q leaving at its first match would break the helper's pipe under
# pipefail.
SANE_CONFIG_DIR="$work/sane" "$prefix/bin/TarvaneScan" list </dev/null >"$work/scanners" \
  || fail "the installed scanning helper failed"
grep -q "^device	test:0	" "$work/scanners" || fail "the installed scanning helper lists no test scanner"
# The camera helper beside it, naming its test card and sending frames until told to stop.
[ -x "$prefix/bin/TarvaneCamera" ] || fail "no camera helper beside the client"
(sleep 1; echo stop) | "$prefix/bin/TarvaneCamera" --pattern >"$work/camera" 2>/dev/null \
  || fail "the installed camera helper failed"
[ "$(head -1 "$work/camera")" = "$(printf 'device\tTest pattern')" ] && grep -aq "^frame	320	240$" "$work/camera" \
  || fail "the installed camera helper sends no test card"
[ -f "$prefix/share/doc/tarvane/server.md" ] || fail "no docs"
unit="$prefix/lib/systemd/system/tarvane-server.service"
[ -f "$unit" ] || fail "no systemd unit"
grep -qx "ExecStart=$exe" "$unit" || fail "the unit does not start $exe"
grep -qx "Restart=on-failure" "$unit" || fail "the unit does not restart on failure"
[ -f "$prefix/lib/sysusers.d/tarvane.conf" ] || fail "no sysusers entry"
# The unit's confinement: systemd rates its exposure (0-10) below 3.0.
if command -v systemd-analyze >/dev/null; then
  systemd-analyze security --offline=yes --threshold=29 "$unit" >"$work/security" 2>&1 \
    || { tail -5 "$work/security"; fail "the unit's exposure is 3.0 or more"; }
fi

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" --version >"$work/version" || fail "--version"
grep -q '^TarvaneServer 1\.0\.' "$work/version" || fail "--version"

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Below the kernel's ephemeral range (32768 up), where a client socket of another test may
# hold a port that nothing listens on.
port=$((20000 + RANDOM % 12000))
while ! port_free "$port"; do port=$((port + 1)); done

home="$work/home"
mkdir -p "$home"
cat >"$home/TarvaneServer.ini" <<INI
[Port]
TCP=$port
Address=127.0.0.1

[NewArchive]
Engine=SQLite
Archive name=Installed
Storage path=$work/archive/Installed
Password=install-Test-1
INI

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u JOURNAL_STREAM TARVANE_HOME="$home" \
  "$exe" >"$work/out" 2>"$work/err" &
server_pid=$!
for _ in $(seq 1 600); do
  grep -q ' ready: ' "$work/out" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/err" "$home/TarvaneServer.LOG"; fail "the server ended"; }
  sleep 0.1
done
grep -q "^TarvaneServer ready: TCP $port, HTTP off on 127.0.0.1; TLS off; engine SQLite; archive " "$work/out" \
  || { cat "$work/out" "$work/err"; fail "no ready line"; }
kill -TERM "$server_pid"
code=0
wait "$server_pid" || code=$?
server_pid=""
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM"
echo "installed server ran and stopped"

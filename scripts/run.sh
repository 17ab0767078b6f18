#!/usr/bin/env bash
# Sets up the machine, builds the release programs and starts them as a demo: the server on an
# embedded SQLite archive under demo/ and the client connected to it, each program in its own
# home folder. The first run makes the archive (through the server's unattended "NewArchive"
# section) with a generated password for the user "Admin" and prints it. Without a display the
# client runs on a virtual one (Xvfb), which the script names and, when x11vnc is installed, serves
# to a VNC viewer. Delete demo/ to start again with a new archive.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
bash scripts/setup.sh
cmake --preset release >/dev/null
# Only the two programs: tests and benchmarks are built by scripts/test.sh.
cmake --build --preset release -j "$(nproc)" --target Tarvane TarvaneServer

SERVER_EXE="$ROOT/build/release/apps/TarvaneServer/TarvaneServer"
CLIENT_EXE="$ROOT/build/release/apps/Tarvane/Tarvane"
DEMO="$ROOT/demo"
SERVER_HOME="$DEMO/server"
CLIENT_HOME="$DEMO/client"
SERVER_INI="$SERVER_HOME/TarvaneServer.ini"
CLIENT_INI="$CLIENT_HOME/Tarvane.ini"
mkdir -p "$SERVER_HOME" "$CLIENT_HOME"

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() {
  local p=$1
  while ! port_free "$p"; do p=$((p + 1)); done
  echo "$p"
}

if ! grep -qi '^\[Connection\]' "$SERVER_INI" 2>/dev/null; then
  TCP=$(pick_port 2010)
  HTTP=$(pick_port 8080)
  [ "$HTTP" = "$TCP" ] && HTTP=$(pick_port $((TCP + 1)))
  PASSWORD="$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)"
  umask 077
  cat >"$SERVER_INI" <<INI
[Port]
TCP=$TCP
HTTP=$HTTP
Address=127.0.0.1

[NewArchive]
Engine=SQLite
Archive name=TarvaneDemo
Storage path=$DEMO/archive/Storage
Admin group=Administrators
User name=Admin
Password=$PASSWORD
INI
  cat >"$CLIENT_INI" <<INI
[Connection]
Type=0
TCP=$TCP
HTTP=$HTTP

[Login]
User name=Admin
INI
  umask 022
  echo
  echo "A new demo archive is made on this first run."
  echo "  Log in as:  Admin"
  echo "  Password:   $PASSWORD"
  echo "(The password is not stored anywhere readable; note it now.)"
  echo
else
  TCP=$(sed -n 's/^TCP=//p' "$SERVER_INI" | head -n1 | tr -d '\r')
  echo "Demo archive in $DEMO (log in as Admin with the password printed on the first run;"
  echo "delete $DEMO to make a new one)."
fi

export TARVANE_HOME="$SERVER_HOME"
if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  NEED_XVFB=1
else
  NEED_XVFB=0
fi
# The log is appended across runs: only what this start writes after this offset counts.
SERVER_LOG="$SERVER_HOME/TarvaneServer.LOG"
LOG_OFFSET=$(stat -c %s "$SERVER_LOG" 2>/dev/null || echo 0)
ready_now() { tail -c +"$((LOG_OFFSET + 1))" "$SERVER_LOG" 2>/dev/null | grep "Server ready" >/dev/null; }  # not -q: its early exit would break tail's pipe under pipefail
# The server has no window: without a display it logs what its tray would show.
QT_QPA_PLATFORM=offscreen "$SERVER_EXE" >"$SERVER_HOME/server.out" 2>&1 &
SERVER_PID=$!
XVFB_PID=""
VNC_PID=""
cleanup() {
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  if [ -n "$VNC_PID" ]; then kill "$VNC_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT INT TERM

echo "Starting the server (home $SERVER_HOME, TCP port $TCP)..."
for _ in $(seq 1 600); do
  if ready_now; then break; fi
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then
    echo "The server ended; see $SERVER_HOME/TarvaneServer.LOG and $SERVER_HOME/server.out" >&2
    exit 1
  fi
  sleep 0.2
done
if ! ready_now; then
  echo "The server did not become ready; see $SERVER_HOME/TarvaneServer.LOG" >&2
  exit 1
fi
echo "Server ready."

export TARVANE_HOME="$CLIENT_HOME"
if [ "$NEED_XVFB" = 1 ]; then
  for n in $(seq 99 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then DISP=":$n"; break; fi
  done
  Xvfb "$DISP" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  sleep 1
  export DISPLAY="$DISP"
  echo
  echo "No display here: the client runs on the virtual display $DISPLAY (Xvfb, 1280x800)."
  if command -v x11vnc >/dev/null 2>&1; then
    VNC_PORT=$(pick_port 5900)
    VNC_PASSWORD="$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 8)"
    (umask 077 && x11vnc -storepasswd "$VNC_PASSWORD" "$DEMO/vnc.pass" >/dev/null 2>&1)
    x11vnc -display "$DISPLAY" -localhost -rfbport "$VNC_PORT" -rfbauth "$DEMO/vnc.pass" -forever -shared \
      -quiet >"$DEMO/x11vnc.out" 2>&1 &
    VNC_PID=$!
    echo "To see it, point a VNC viewer at localhost:$VNC_PORT (password $VNC_PASSWORD)."
    echo "From another machine, tunnel first: ssh -L $VNC_PORT:localhost:$VNC_PORT <this host>"
  else
    echo "To see it, install x11vnc (apt-get install x11vnc) and run this script again: it then"
    echo "serves the display to a VNC viewer. Or take a picture of it now (xwd comes with x11-apps):"
    echo "  apt-get install x11-apps && xwd -root -display $DISPLAY > client.xwd"
  fi
  echo
fi
echo "Starting the client (home $CLIENT_HOME); close its window, or press Ctrl+C here, to stop."
set +e
"$CLIENT_EXE"
CODE=$?
set -e
echo "The client ended (exit code $CODE); stopping the server."
exit "$CODE"

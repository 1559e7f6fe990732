#!/usr/bin/env bash
# The Debian packages: contents, lintian, the desktop entry and AppStream data, the systemd unit,
# and — as root — installing the service package, starting the unit's command line by hand as
# the unit's user and reaching /api/health. The last line is "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/procs.sh
BUILD="${BUILD_DIR:-build}"

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if out=$("$@" 2>&1); then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    echo "$out" | sed 's/^/     /' | tail -30
    failed=$((failed + 1))
  fi
}
finish() {
  echo "packages: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

rm -rf "$BUILD/packages"
if ! (cd "$BUILD" && cpack >/dev/null 2>&1); then
  echo "FAIL cpack"
  failed=1
  finish
fi
server_deb=$(ls "$BUILD"/packages/chronavel-server_*.deb)
desktop_deb=$(ls "$BUILD"/packages/chronavel_*.deb)

has_paths() {  # has_paths DEB PATH...
  local deb=$1
  shift
  local listing
  listing=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
  for p in "$@"; do
    grep -qx "$p" <<<"$listing" || { echo "missing $p in $(basename "$deb")"; return 1; }
  done
}
check "server package contents" has_paths "$server_deb" /usr/bin/chronavel-server \
  /lib/systemd/system/chronavel-server.service /etc/chronavel/chronavel-server.env \
  /usr/share/chronavel-server/pages/index.html /usr/share/doc/chronavel-server/copyright \
  /usr/share/man/man1/chronavel-server.1.gz /usr/bin/chronavel-cli /usr/share/man/man1/chronavel-cli.1.gz
icons=()
for s in 16 24 32 48 64 128 256; do icons+=("/usr/share/icons/hicolor/${s}x${s}/apps/app.chronavel.desktop.png"); done
check "desktop package contents" has_paths "$desktop_deb" /usr/bin/chronavel \
  /usr/share/applications/app.chronavel.desktop.desktop \
  /usr/share/metainfo/app.chronavel.desktop.metainfo.xml "${icons[@]}" /usr/share/man/man1/chronavel.1.gz

conffiles_ok() { dpkg-deb --ctrl-tarfile "$server_deb" | tar -xO ./conffiles | grep -qx /etc/chronavel/chronavel-server.env; }
check "settings file is a conffile" conffiles_ok
depends_ok() {
  local deps
  deps=$(dpkg-deb -f "$server_deb" Depends)
  for d in adduser tzdata libsodium23 libsoci-sqlite3-4.0 libsoci-postgresql4.0; do
    grep -q "$d" <<<"$deps" || { echo "Depends lacks $d: $deps"; return 1; }
  done
}
check "server dependencies declared" depends_ok
check "lintian (no errors or warnings)" lintian --fail-on error,warning "$server_deb" "$desktop_deb"
check "desktop-file-validate" desktop-file-validate packaging/desktop/app.chronavel.desktop.desktop
check "appstreamcli validate" appstreamcli validate --no-net packaging/desktop/app.chronavel.desktop.metainfo.xml

hardened_ok() {
  local unit=packaging/server/chronavel-server.service
  for d in "ProtectSystem=strict" "NoNewPrivileges=yes" "PrivateTmp=yes" "User=chronavel"; do
    grep -qx "$d" "$unit" || { echo "$unit lacks $d"; return 1; }
  done
  # The unit must parse; systemd-analyze also checks that the binary named exists, so point it
  # at the one this tree built.
  local tmp
  tmp=$(mktemp -d)
  track_temp "$tmp"
  sed "s|^ExecStart=/usr/bin/chronavel-server|ExecStart=$(pwd)/$BUILD/server/chronavel-server|;/^EnvironmentFile=/d" \
    "$unit" >"$tmp/chronavel-server.service"
  if command -v systemd-analyze >/dev/null; then
    # Unknown keys and bad values are reported against the file's lines.
    systemd-analyze verify --man=no "$tmp/chronavel-server.service" 2>&1 | grep -F "$tmp/chronavel-server.service:" &&
      { rm -rf "$tmp"; return 1; }
  fi
  rm -rf "$tmp"
  return 0
}
check "systemd unit hardened and well-formed" hardened_ok

if [ "$(id -u)" -ne 0 ]; then
  echo "skip installing the service package: needs root"
  finish
fi

state_existed=0
[ -d /var/lib/chronavel ] && state_existed=1
was_installed=0
dpkg-query -W -f='${Status}' chronavel-server 2>/dev/null | grep -q "install ok installed" && was_installed=1

install_ok() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$server_deb"; }
check "apt installs the service package" install_ok

service_runs() {
  local unit=/lib/systemd/system/chronavel-server.service
  local user exec envfile workdir port log pid
  user=$(sed -n 's/^User=//p' "$unit")
  exec=$(sed -n 's/^ExecStart=//p' "$unit")
  envfile=$(sed -n 's/^EnvironmentFile=//p' "$unit")
  workdir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
  getent passwd "$user" >/dev/null || { echo "the package did not create the user $user"; return 1; }
  [ "$(stat -c %U "$workdir")" = "$user" ] || { echo "$workdir is not owned by $user"; return 1; }
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  log=$(mktemp)
  track_temp "$log"
  # The unit's environment file, as systemd reads it, with a free port for this check.
  (
    cd "$workdir" || exit 1
    set -a
    # shellcheck disable=SC1090
    . "$envfile"
    set +a
    export CHRONAVEL_LISTEN="127.0.0.1:$port" CHRONAVEL_PASSWORD_HASH=minimal
    exec timeout 60 runuser -u "$user" -- $exec
  ) >"$log" 2>&1 &
  pid=$!
  track_pid "$pid"
  local health="" page=""
  for _ in $(seq 1 100); do
    health=$(curl -fsS "http://127.0.0.1:$port/api/health" 2>/dev/null) && break
    sleep 0.1
  done
  page=$(curl -fsS "http://127.0.0.1:$port/" 2>/dev/null || true)
  stop_pid "$pid"
  grep -q '"status":"ok"' <<<"$health" || { echo "no health answer; log:"; cat "$log"; rm -f "$log"; return 1; }
  grep -q '<div id="app"' <<<"$page" || { echo "the installed pages are not served"; rm -f "$log"; return 1; }
  [ -f "$workdir/chronavel.db" ] || { echo "no database in $workdir"; rm -f "$log"; return 1; }
  rm -f "$log"
}
check "the unit's command line runs as its user and answers /api/health" service_runs

# Leave the machine as it was.
if [ "$was_installed" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq chronavel-server >/dev/null 2>&1 || true
  [ "$state_existed" -eq 0 ] && rm -rf /var/lib/chronavel
fi
finish

#!/usr/bin/env bash
# Installs everything the project needs on Debian 12. Safe to run again: apt skips
# what is present and npm ci only runs where a lock file exists.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates clang-format curl ccache
  # service
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libsoci-dev libsqlite3-dev libpq-dev libsodium-dev libspdlog-dev libfmt-dev
  libcli11-dev libhowardhinnant-date-dev tzdata libcurl4-openssl-dev prometheus-cpp-dev libicu-dev
  # command-line client: its settings file
  libtomlplusplus-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev wrk postgresql postgresql-client sqlite3
  poppler-utils
  # an independent reader of the calendar feed
  python3-icalendar
  # pages: build and end-to-end tests
  nodejs npm chromium
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev
  libbrotli-dev xvfb xauth xdotool x11-utils dbus dbus-x11 webkit2gtk-driver
  libdbusmenu-glib-dev libxss-dev openbox imagemagick python3
  # Debian packages of our own (make package) and their checks
  dpkg-dev lintian desktop-file-utils appstream systemd adduser
)

# The Redmine the integration tests talk to (scripts/redmine). Debian's package would otherwise
# ask for, create and migrate a system-wide database of its own; the tests make theirs.
PACKAGES+=(redmine redmine-sqlite)
if ! dpkg-query -W -f='${Status}' redmine 2>/dev/null | grep -q "install ok installed"; then
  echo "redmine redmine/instances/default/dbconfig-install boolean false" | $SUDO debconf-set-selections
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node 20 from the machine image already provides node and npm; apt's own would
# conflict with it, so skip them when a node binary is on the PATH.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The PostgreSQL package starts a cluster of its own; tests run throwaway clusters instead.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet postgresql 2>/dev/null; then
  $SUDO systemctl stop postgresql || true
fi

# The pages' build tools need Node.js 20.19 or newer. These machines ship it; on a bare
# Debian 12 (whose own nodejs is 18) a newer one comes from the npm registry's node package.
node_ok() {
  command -v node >/dev/null 2>&1 &&
    node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'
}
if ! node_ok; then
  if ! command -v npm >/dev/null 2>&1; then
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
  fi
  if ! node_ok; then
    echo "install-deps: Node.js $(node --version 2>/dev/null || echo missing) is too old; installing Node.js 22 from npm"
    $SUDO npm install -g --no-audit --no-fund node@22
    hash -r
  fi
fi

if [ -f packages/app/package-lock.json ]; then
  if [ ! -d packages/app/node_modules ] || [ packages/app/package-lock.json -nt packages/app/node_modules/.package-lock.json ]; then
    (cd packages/app && npm ci --no-audit --no-fund)
  fi
fi
echo "install-deps: done"

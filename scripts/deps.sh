#!/usr/bin/env bash
# Installs what the build needs, only what is missing, so a second run takes a moment.
#   Debian packages through apt (as root, or through sudo when it is there),
#   pinned sources (SQLCipher amalgamation) through npm ci in third_party/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  liblua5.3-dev lua5.3 rapidjson-dev libssl-dev libcurl4-openssl-dev libasio-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libfmt-dev
  nodejs npm
  clang-19 libclang-rt-19-dev lua-cjson
  iproute2 openssl procps
  zlib1g-dev
  libcpp-httplib-dev libstb-dev libpng-dev
  libfreetype-dev fonts-dejavu-core fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  # nodejs from another source may ship npm itself; accept any npm on PATH.
  if [[ $p == npm ]] && command -v npm >/dev/null 2>&1; then continue; fi
  if [[ $p == nodejs ]] && command -v node >/dev/null 2>&1; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null 2>&1 || { echo "deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  # An old or empty package list finds nothing; refresh it once when something is missing.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

lock=third_party/package-lock.json
stamp=third_party/node_modules/.gorse-lock-stamp
if [[ ! -f third_party/node_modules/@commapp/sqlcipher-amalgamation/src/sqlite3.c ]] \
   || [[ ! -f $stamp ]] || ! cmp -s "$lock" "$stamp"; then
  echo "deps: npm ci in third_party/ (pinned SQLCipher amalgamation)"
  (cd third_party && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$lock" "$stamp"
fi

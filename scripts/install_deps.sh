#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent and silent when everything is already there.
set -euo pipefail

packages=(
  cmake make ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
  libsqlite3-dev libssl-dev libcurl4-openssl-dev zlib1g-dev libzip-dev libzint-dev libpq-dev
  fonts-dejavu-core fonts-noto-color-emoji
)
# Windows-only sources are compile-checked with MinGW-w64 during the tests, and the
# version record is compiled with its windres (binutils-mingw-w64-x86-64, pulled in by
# the compiler); the export tests read the written workbooks back with unzip.
if [ "${1:-}" = "--test" ]; then
  packages+=(g++-mingw-w64-x86-64 unzip)
  # Rebuilds of the test programs come from its cache.
  packages+=(ccache)
  # The label tests read the printed barcodes back with libzxing.
  packages+=(libzxing-dev)
  # The update tests make a TLS certificate for their local server with the openssl tool.
  packages+=(openssl)
  # The PostgreSQL tests start a private server of their own with these binaries.
  packages+=(postgresql-15)
fi
# `make fuzz`: clang with libFuzzer and the sanitizer run-times.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

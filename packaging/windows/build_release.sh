#!/usr/bin/env bash
# Builds the Windows installer build-release/Tarvik_Setup_<version>.exe.
#
# Run it in the "MSYS2 UCRT64" shell, from anywhere, after installing once:
#   pacman -S --needed mingw-w64-ucrt-x86_64-{toolchain,cmake,ninja,pkgconf,qt6-base,qt6-tools,sqlite3,openssl,curl,zlib,libzip,zint,postgresql}
# and Inno Setup 6.3 or later (https://jrsoftware.org), in its default folder or with
# ISCC set to its ISCC.exe.
#
# Steps: configure and build a Release with the UCRT64 Qt 6; install Tarvik.exe and the
# resource files into build-release/stage/bin; let windeployqt add the Qt DLLs and
# plugins; copy the other DLLs that anything in that folder loads from /ucrt64/bin
# (SQLite, OpenSSL, libcurl, zlib, libzip, libzint, the compiler runtime and their own
# dependencies); compile packaging/windows/tarvik.iss with ISCC.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build-release"
stage="$build/stage"
bin="$stage/bin"

version="$(sed -n 's/^project(Tarvik VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

# The manifest's signing key: the public half, from the environment or from the cache of
# an earlier run. A release without one takes unsigned manifests, so say so.
key_args=()
if [ -n "${TARVIK_UPDATE_PUBLIC_KEY:-}" ]; then
    key_args=(-DTARVIK_UPDATE_PUBLIC_KEY="$TARVIK_UPDATE_PUBLIC_KEY")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${key_args[@]}"
if ! grep -q '^TARVIK_UPDATE_PUBLIC_KEY:STRING=.\+' "$build/CMakeCache.txt"; then
    echo "warning: no TARVIK_UPDATE_PUBLIC_KEY: this build takes unsigned update manifests" >&2
fi
cmake --build "$build" --target tarvik
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" --strip

# MSYS2 names it after the Qt major version; the name has changed between Qt releases.
deployqt="$(command -v windeployqt-qt6 || command -v windeployqt6 || command -v windeployqt || true)"
[ -n "$deployqt" ] || { echo "windeployqt not found (packages mingw-w64-ucrt-x86_64-qt6-base, -qt6-tools)" >&2; exit 1; }
"$deployqt" --release --no-translations "$bin/Tarvik.exe"

# windeployqt copies Qt's own DLLs only. Repeat until nothing new turns up, since every
# copied DLL may need more.
while :; do
  missing=()
  while IFS= read -r dll; do
    [ -e "$bin/$(basename "$dll")" ] || missing+=("$dll")
  done < <(find "$bin" \( -iname '*.exe' -o -iname '*.dll' \) -exec ldd {} + 2>/dev/null \
             | awk '$3 ~ /^\/ucrt64\/bin\// { print $3 }' | sort -u)
  [ ${#missing[@]} -eq 0 ] && break
  cp -v "${missing[@]}" "$bin/"
done

iscc="${ISCC:-/c/Program Files (x86)/Inno Setup 6/ISCC.exe}"
[ -x "$iscc" ] || { echo "ISCC.exe not found; set ISCC=/path/to/ISCC.exe" >&2; exit 1; }
# MSYS2 would turn /DAppVersion=... into a file path; pass the switches through as typed.
cd "$root/packaging/windows"
MSYS2_ARG_CONV_EXCL='*' "$iscc" "/DAppVersion=$version" "/DStageDir=$(cygpath -w "$bin")" tarvik.iss
echo "Installer: $build/Tarvik_Setup_$version.exe"

#!/bin/bash
# Signs an update manifest for the program's built-in Ed25519 key:
#   scripts/sign_manifest.sh KEY.pem latest.json
# writes latest.json.sig (base64 of the signature over the file's exact bytes). Upload both;
# never change latest.json after signing, not even its line ends.
#
# The key pair is made once, on a machine that is not the web server:
#   openssl genpkey -algorithm ed25519 -out tarvik_update_key.pem
#   openssl pkey -in tarvik_update_key.pem -pubout -outform DER | tail -c 32 | base64
# The second line prints the public key for the build's TARVIK_UPDATE_PUBLIC_KEY.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 KEY.pem latest.json" >&2
    exit 2
fi
key=$1
manifest=$2
[ -f "$key" ] || { echo "no such key file: $key" >&2; exit 1; }
[ -f "$manifest" ] || { echo "no such manifest: $manifest" >&2; exit 1; }

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
# -rawin: Ed25519 signs the message itself, not a digest of it.
openssl pkeyutl -sign -rawin -inkey "$key" -in "$manifest" -out "$tmp"
base64 -w0 "$tmp" > "$manifest.sig"
echo >> "$manifest.sig"
echo "wrote $manifest.sig"

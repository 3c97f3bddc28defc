#pragma once

// Detached Ed25519 signatures over the update manifest's exact bytes.

#include <QByteArray>

namespace tarvik {

enum class SignatureCheck {
    Valid,
    Missing,     // no signature text at all
    BadEncoding, // not base64, or not the 64 bytes of an Ed25519 signature
    BadKey,      // the built-in key is not base64 of 32 bytes
    Mismatch,    // well formed, but not made by this key over these bytes
};

// `signature_base64` may carry line breaks and surrounding blanks, as the base64 tool
// writes it; `public_key_base64` is the raw 32-byte key in base64.
SignatureCheck verify_manifest_signature(const QByteArray &manifest, const QByteArray &signature_base64,
                                         const QByteArray &public_key_base64);

// A few words for the log.
const char *signature_check_text(SignatureCheck check);

} // namespace tarvik

/*
 * Decides whether a manifest and its separate signature text belong together under one public key,
 * using OpenSSL's one-shot Ed25519 verification. Key and signature go through the same base64
 * decoder and a length check before OpenSSL sees them. Failures are sorted into SignatureCheck
 * values, which signature_check_text turns into words for the log. The manifest is used byte for
 * byte, so a caller must pass it before any trimming or re-encoding.
 */
#include "update/manifest_signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace tarvik {
namespace {

// In padded base64 these come to 44 and 88 characters; verify_manifest_signature compares the
// decoded sizes.
constexpr qsizetype ED25519_KEY_BYTES = 32;
constexpr qsizetype ED25519_SIGNATURE_BYTES = 64;

// Strict base64 after dropping ASCII white space anywhere (the base64 tool wraps lines).
std::optional<QByteArray> decode_base64(const QByteArray &text)
{
    QByteArray packed;
    packed.reserve(text.size());
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            packed.append(c);
    }
    if (packed.isEmpty())
        return std::nullopt;
    // Aborting on errors makes a stray character a failure instead of skipping it, which is why
    // the white space had to go first.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(packed, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

SignatureCheck verify_manifest_signature(const QByteArray &manifest, const QByteArray &signature_base64,
                                         const QByteArray &public_key_base64)
{
    // The key is judged first, so a bad key is reported as such even when the signature is missing
    // too.
    const std::optional<QByteArray> key = decode_base64(public_key_base64);
    if (!key || key->size() != ED25519_KEY_BYTES)
        return SignatureCheck::BadKey;
    if (signature_base64.trimmed().isEmpty())
        return SignatureCheck::Missing;
    const std::optional<QByteArray> signature = decode_base64(signature_base64);
    if (!signature || signature->size() != ED25519_SIGNATURE_BYTES)
        return SignatureCheck::BadEncoding;

    // Takes the bare 32 bytes without any ASN.1 wrapping; the unique_ptr frees the key on every
    // return below.
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key->constData()), size_t(key->size())));
    if (!pkey)
        return SignatureCheck::BadKey;
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named, and the message goes in whole.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return SignatureCheck::BadKey;
    const int verified = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature->constData()),
                                          size_t(signature->size()),
                                          reinterpret_cast<const unsigned char *>(manifest.constData()),
                                          size_t(manifest.size()));
    // A refused signature leaves its reason queued on this thread, where the next TLS
    // handshake of the same thread would find it.
    ERR_clear_error();
    // OpenSSL returns 1 only for a match; 0 and negative results both end up as Mismatch.
    return verified == 1 ? SignatureCheck::Valid : SignatureCheck::Mismatch;
}

const char *signature_check_text(SignatureCheck check)
{
    switch (check) {
    case SignatureCheck::Valid:
        return "geçerli";
    case SignatureCheck::Missing:
        return "imza yok";
    case SignatureCheck::BadEncoding:
        return "imza base64 değil ya da Ed25519 imzası değil";
    case SignatureCheck::BadKey:
        return "programdaki açık anahtar geçersiz";
    case SignatureCheck::Mismatch:
        return "imza bu içeriğe ve anahtara uymuyor";
    }
    return "bilinmeyen";
}

} // namespace tarvik

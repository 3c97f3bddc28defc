// The signature check over any signature text, key text and message: it never accepts a
// message other than the one that was signed.

#include "update/manifest_signature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A real key and its signature over SIGNED, made once with openssl for this target.
const QByteArray KEY = "7mgsvYRbSaZ3RFLA8qjtC0J2Wuab1s3BpnW7rPXFYKM=";
const QByteArray SIGNED = "{\"a\":1}\n";
const QByteArray SIGNATURE = "IX3S0/AypjUmOqxKXWK99P8BHFOSQjLoLbkFYcFEY8fYVPTvT9Cvgmr1sgQbHlmgNxihTWSS6iM6wxzxD3+dCA==";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // Any message under the real key and signature: valid only for the signed bytes.
    const bool valid = tarvik::verify_manifest_signature(bytes, SIGNATURE, KEY) == tarvik::SignatureCheck::Valid;
    if (valid != (bytes == SIGNED))
        std::abort();

    // Any signature text, and any key text, over the signed message.
    const qsizetype cut = bytes.indexOf('\n');
    const QByteArray signature = cut < 0 ? bytes : bytes.left(cut);
    const QByteArray key = cut < 0 ? KEY : bytes.mid(cut + 1);
    const tarvik::SignatureCheck check = tarvik::verify_manifest_signature(SIGNED, signature, key);
    if (check == tarvik::SignatureCheck::Valid && (key != KEY && QByteArray::fromBase64(key) != QByteArray::fromBase64(KEY)))
        std::abort();
    if (tarvik::signature_check_text(check) == nullptr)
        std::abort();
    return 0;
}

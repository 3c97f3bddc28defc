// The manifest as it comes from the server: any bytes end in a verdict or in our own
// exception, and an offer is always complete and newer.

#include "update/manifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QString running = QStringLiteral("1.0.0");
    static const QDateTime now = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);
    for (const bool check_expiry : {false, true}) {
        try {
            const tarvik::ManifestVerdict verdict = tarvik::judge_manifest(bytes, running, check_expiry, now);
            if (verdict.kind == tarvik::ManifestVerdict::Kind::Offer) {
                const tarvik::UpdateInfo &info = verdict.info;
                if (info.version.isEmpty() || info.url.isEmpty() || info.sha256.isEmpty()
                    || !tarvik::is_newer(info.version, running))
                    std::abort();
            }
            if (verdict.detail.size() > tarvik::MAX_QUOTED_MANIFEST + 1)
                std::abort();
        } catch (const tarvik::Error &) {
            // Not JSON, or not an object: said in the log by the caller.
        }
    }
    return 0;
}

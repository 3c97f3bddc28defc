#pragma once

// Reading an update manifest: plain functions over bytes, without the network, so that
// they can be tested and fuzzed on their own.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "base/errors.h"

#include <cstdint>
#include <vector>

namespace tarvik {

// An update that the manifest on the server offers.
struct UpdateInfo {
    QString version;  // trimmed
    QString url;      // of the installer, trimmed
    QString sha256;   // expected digest of the installer, lower-case hex, trimmed
    bool mandatory = false;
    QString notes;    // as the manifest gave them
};

// One or more non-negative whole numbers. A number too large for 64 bits counts as the
// largest one that fits.
using ParsedVersion = std::vector<std::uint64_t>;

// "1.2.3" -> (1, 2, 3); "2.0-beta" -> (2, 0); "v1.2" -> (0); never empty. Only the ASCII
// digits 0-9 count as digits.
ParsedVersion parse_version(const QString &v);
// True when `remote` is strictly newer than `local`; missing trailing parts count as 0.
bool is_newer(const QString &remote, const QString &local);

// Bytes that are not JSON at all: taken like a failed download, not like a bad manifest.
class ManifestNotJson : public Error {
public:
    using Error::Error;
};

// What a manifest says, judged against the running version.
struct ManifestVerdict {
    enum class Kind {
        Offer,      // `info` is a newer version with everything needed to install it
        UpToDate,   // `info.version` is not newer
        Incomplete, // version, url or sha256 missing; `detail` quotes the manifest
        Expired,    // "expires" is past `now`; `detail` is the date as written
        BadExpiry,  // "expires" is there but no date-time; `detail` is the text
    };
    Kind kind = Kind::Incomplete;
    UpdateInfo info;
    QString detail;
};

// The longest piece of a manifest ever quoted in a log line.
inline constexpr qsizetype MAX_QUOTED_MANIFEST = 200;
// At most MAX_QUOTED_MANIFEST characters of `text`, with "…" when it was cut.
QString quoted_for_log(const QString &text);

// Reads the manifest's exact bytes (a UTF-8 byte-order mark in front is allowed). The
// optional "expires" (ISO 8601 date-time) is judged only when `check_expiry` is set, that
// is for a manifest whose signature was verified. Throws ManifestNotJson for bytes that are
// not JSON and Error for JSON whose top level is not an object.
ManifestVerdict judge_manifest(const QByteArray &bytes, const QString &current_version, bool check_expiry,
                               const QDateTime &now);

} // namespace tarvik

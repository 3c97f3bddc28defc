#include "update/manifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <limits>

namespace tarvik {
namespace {

// ---------------------------------------------------------------- manifest

// Any JSON value at the top level, not only the objects and arrays QJsonDocument takes,
// so that a top-level string or number is told apart from a body that is not JSON at all.
QJsonValue parse_json_value(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + body + ']', &error);
    if (error.error != QJsonParseError::NoError)
        throw ManifestNotJson(QStringLiteral("Yanıt geçerli JSON değil: %1 (konum %2)")
                        .arg(error.errorString())
                        .arg(std::max(0, error.offset - 1)));
    const QJsonArray wrapper = doc.array();
    if (wrapper.size() != 1)
        throw ManifestNotJson(QStringLiteral("Yanıt geçerli JSON değil: tek bir değer beklenirdi."));
    return wrapper.first();
}

QString json_text(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Strings as they are; a missing member or null as nothing; anything else as its JSON text.
QString member_text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    if (value.isUndefined() || value.isNull())
        return QString();
    return json_text(value);
}

// The manifest's "mandatory" counts by truth value, as its authors write it: false, null,
// 0, "", [] and {} are false, every other value is true (the string "false" included).
bool truth_value(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return false;
}

const char *json_type_name(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array:
        return "dizi";
    case QJsonValue::String:
        return "metin";
    case QJsonValue::Double:
        return "sayı";
    case QJsonValue::Bool:
        return "mantıksal değer";
    case QJsonValue::Null:
        return "null";
    default:
        return "bilinmeyen";
    }
}

} // namespace

// ---------------------------------------------------------------- versions

ParsedVersion parse_version(const QString &v)
{
    ParsedVersion parsed;
    const QString text = v.trimmed();
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !QStringLiteral(".-_+").contains(text.at(end)))
            ++end;
        // The leading run of digits of this piece; a piece without one ends the walk.
        std::uint64_t value = 0;
        qsizetype i = start;
        // Not QChar::isDigit: other scripts' digits are no version numbers.
        for (; i < end && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
            const auto digit = std::uint64_t(text.at(i).unicode() - u'0');
            constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
            value = value > (max - digit) / 10 ? max : value * 10 + digit;
        }
        if (i == start)
            break;
        parsed.push_back(value);
        start = end + 1;
    }
    if (parsed.empty())
        parsed.push_back(0);
    return parsed;
}

bool is_newer(const QString &remote, const QString &local)
{
    const ParsedVersion r = parse_version(remote);
    const ParsedVersion l = parse_version(local);
    const std::size_t n = std::max(r.size(), l.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t a = i < r.size() ? r[i] : 0;
        const std::uint64_t b = i < l.size() ? l[i] : 0;
        if (a != b)
            return a > b;
    }
    return false;
}

// ---------------------------------------------------------------- manifest

QString quoted_for_log(const QString &text)
{
    if (text.size() <= MAX_QUOTED_MANIFEST)
        return text;
    return text.left(MAX_QUOTED_MANIFEST) + QStringLiteral("…");
}

ManifestVerdict judge_manifest(const QByteArray &bytes, const QString &current_version, bool check_expiry,
                               const QDateTime &now)
{
    // RFC 8259 lets a reader take a byte-order mark in front; editors on Windows write one.
    static const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray body = bytes.startsWith(bom) ? bytes.mid(bom.size()) : bytes;
    const QJsonValue manifest = parse_json_value(body);
    if (!manifest.isObject())
        throw Error(QStringLiteral("Güncelleme manifestinin en üst düzeyi bir JSON nesnesi değil (%1).")
                        .arg(QString::fromUtf8(json_type_name(manifest))));
    const QJsonObject object = manifest.toObject();

    ManifestVerdict verdict;
    UpdateInfo &info = verdict.info;
    info.version = member_text(object, QStringLiteral("version")).trimmed();
    info.url = member_text(object, QStringLiteral("url")).trimmed();
    info.sha256 = member_text(object, QStringLiteral("sha256")).trimmed().toLower();
    if (info.version.isEmpty() || info.url.isEmpty() || info.sha256.isEmpty()) {
        // Never an offer without a digest: nothing unverified is ever started.
        verdict.kind = ManifestVerdict::Kind::Incomplete;
        verdict.detail = quoted_for_log(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return verdict;
    }
    if (check_expiry && object.contains(QStringLiteral("expires"))) {
        const QString expires = member_text(object, QStringLiteral("expires")).trimmed();
        const QDateTime until = QDateTime::fromString(expires, Qt::ISODateWithMs);
        verdict.detail = quoted_for_log(expires);
        if (!until.isValid()) {
            verdict.kind = ManifestVerdict::Kind::BadExpiry;
            return verdict;
        }
        if (until < now) {
            verdict.kind = ManifestVerdict::Kind::Expired;
            return verdict;
        }
        verdict.detail.clear();
    }
    if (!is_newer(info.version, current_version)) {
        verdict.kind = ManifestVerdict::Kind::UpToDate;
        return verdict;
    }
    info.mandatory = truth_value(object.value(QStringLiteral("mandatory")));
    info.notes = member_text(object, QStringLiteral("notes"));
    verdict.kind = ManifestVerdict::Kind::Offer;
    return verdict;
}

} // namespace tarvik

#include "update/updater.h"

#include "app/app_logging.h"
#include "app/errors.h"
#include "update/http.h"
#include "update/process_launch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A manifest is a few hundred bytes; anything near this is not one.
constexpr qsizetype MAX_MANIFEST_BYTES = 1024 * 1024;
constexpr int TEMP_NAME_ATTEMPTS = 100;

Logger &log() { return get_logger(QStringLiteral("updater")); }

// ---------------------------------------------------------------- manifest

// Any JSON value at the top level, not only the objects and arrays QJsonDocument takes,
// so that a top-level string or number is told apart from a body that is not JSON at all.
QJsonValue parse_json_value(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + body + ']', &error);
    if (error.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("Yanıt geçerli JSON değil: %1 (konum %2)")
                        .arg(error.errorString())
                        .arg(std::max(0, error.offset - 1)));
    const QJsonArray wrapper = doc.array();
    if (wrapper.size() != 1)
        throw Error(QStringLiteral("Yanıt geçerli JSON değil: tek bir değer beklenirdi."));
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

// ---------------------------------------------------------------- download

struct DigestContext {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    DigestContext()
    {
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
            throw Error(QStringLiteral("SHA-256 hesaplanamıyor."));
    }
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
    DigestContext(const DigestContext &) = delete;
    DigestContext &operator=(const DigestContext &) = delete;

    void update(const char *data, qsizetype size)
    {
        if (EVP_DigestUpdate(ctx, data, size_t(size)) != 1)
            throw Error(QStringLiteral("SHA-256 hesaplanamıyor."));
    }
    QString hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx, digest, &length) != 1)
            throw Error(QStringLiteral("SHA-256 hesaplanamıyor."));
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    }
};

// Exclusively created (an existing file is never taken over) and closed at once; only the
// owner may read or change it before it is started.
QString create_installer_file()
{
    const QDir temp(QDir::tempPath());
    QString last_error;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const quint64 random = QRandomGenerator::system()->generate64();
        const QString path = temp.filePath(
            QStringLiteral("Tarvik_Setup_%1.exe").arg(random, 16, 16, QLatin1Char('0')));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            file.close();
            return path;
        }
        last_error = file.errorString();
        if (!QFileInfo::exists(path))
            break; // not a clash of names: trying again will not help
    }
    throw Error(QStringLiteral("Geçici dosya oluşturulamadı: %1").arg(last_error));
}

qint64 parse_content_length(const std::optional<QByteArray> &value)
{
    if (!value)
        return 0;
    bool ok = !value->isEmpty();
    for (const char c : *value)
        ok = ok && c >= '0' && c <= '9';
    const qint64 length = ok ? value->toLongLong(&ok) : 0;
    if (!ok)
        throw Error(QStringLiteral("Sunucunun bildirdiği uzunluk geçersiz (Content-Length: %1).")
                        .arg(QString::fromLatin1(*value)));
    return length;
}

QString argument_list_text(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &a : arguments)
        quoted << QLatin1Char('\'') + a + QLatin1Char('\'');
    return QLatin1Char('[') + quoted.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Returns only when the process could not be started.
QString start_installer(const QStringList &arguments)
{
#ifdef Q_OS_WIN
    const std::wstring application = QDir::toNativeSeparators(arguments.first()).toStdWString();
    QStringList native = arguments;
    native.first() = QDir::toNativeSeparators(native.first());
    std::wstring command_line = detail::windows_command_line(native).toStdWString();
    wchar_t error_text[512] = {};
    const unsigned long error =
        platform::start_detached_process(application.c_str(), command_line.data(), error_text, 512);
    if (error == 0)
        return QString();
    const QString text = QString::fromWCharArray(error_text);
    return text.isEmpty() ? QStringLiteral("Windows hata kodu %1").arg(error) : text;
#else
    std::vector<QByteArray> encoded;
    encoded.reserve(std::size_t(arguments.size()));
    for (const QString &a : arguments)
        encoded.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int error = platform::start_detached_process(encoded.front().constData(), argv.data());
    return error == 0 ? QString() : qt_error_string(error);
#endif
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
        for (; i < end && text.at(i).isDigit(); ++i) {
            const auto digit = std::uint64_t(text.at(i).digitValue());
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

// ---------------------------------------------------------------- manifest check

std::optional<UpdateInfo> check_for_update(const QString &manifest_url, const QString &current_version, int timeout)
{
    QJsonValue manifest;
    try {
        http::Request request;
        request.url = manifest_url;
        request.headers = {{"Cache-Control", "no-cache"}};
        request.timeout_seconds = timeout;
        manifest = parse_json_value(http::get_body(request, MAX_MANIFEST_BYTES));
    } catch (const std::exception &e) {
        log().info("Güncelleme kontrolü başarısız (çevrimdışı olabilir): %s", e);
        return std::nullopt;
    }

    // Not caught here: the start-up reports it and goes on.
    if (!manifest.isObject())
        throw Error(QStringLiteral("Güncelleme manifestinin en üst düzeyi bir JSON nesnesi değil (%1).")
                        .arg(QString::fromUtf8(json_type_name(manifest))));
    const QJsonObject object = manifest.toObject();

    UpdateInfo info;
    info.version = member_text(object, QStringLiteral("version")).trimmed();
    info.url = member_text(object, QStringLiteral("url")).trimmed();
    info.sha256 = member_text(object, QStringLiteral("sha256")).trimmed().toLower();
    if (info.version.isEmpty() || info.url.isEmpty() || info.sha256.isEmpty()) {
        // Never an offer without a digest: nothing unverified is ever started.
        log().warning("Geçersiz güncelleme manifesti: %s",
                      QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return std::nullopt;
    }
    if (!is_newer(info.version, current_version)) {
        log().info("Uygulama güncel (yerel=%s, sunucu=%s).", current_version, info.version);
        return std::nullopt;
    }
    info.mandatory = truth_value(object.value(QStringLiteral("mandatory")));
    info.notes = member_text(object, QStringLiteral("notes"));
    return info;
}

// ---------------------------------------------------------------- installer

QString download_installer(const QString &url, const QString &expected_sha256, const DownloadProgress &progress_cb,
                           const DownloadCancel &cancel_cb, int timeout)
{
    const QString path = create_installer_file();
    DigestContext digest;
    qint64 downloaded = 0;
    qint64 total = 0;
    QFile out(path);

    http::Request request;
    request.url = url;
    request.timeout_seconds = timeout;
    http::get(
        request,
        [&](const http::ResponseHead &head) {
            total = parse_content_length(head.content_length);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw Error(out.errorString());
        },
        [&](const char *data, qsizetype size) {
            if (cancel_cb && cancel_cb())
                throw Error(QStringLiteral("İndirme iptal edildi."));
            if (size == 0)
                return;
            if (out.write(data, size) != size)
                throw Error(out.errorString());
            digest.update(data, size);
            downloaded += size;
            if (progress_cb)
                progress_cb(downloaded, total);
        });
    if (!out.flush())
        throw Error(out.errorString());
    out.close();
    if (out.error() != QFileDevice::NoError)
        throw Error(out.errorString());

    const QString actual = digest.hex();
    if (!expected_sha256.isEmpty() && actual != expected_sha256.toLower()) {
        QFile::remove(path);
        throw Error(QStringLiteral("İndirilen dosya bütünlüğü doğrulanamadı (SHA-256 uyuşmadı).\nBeklenen: %1\nGelen: %2")
                        .arg(expected_sha256, actual));
    }

    log().info("Kurulum indirildi: %s (%d bayt)", path, downloaded);
    return path;
}

QStringList installer_arguments(const QString &installer_path, bool silent)
{
    QStringList arguments{installer_path};
    if (silent)
        arguments << QStringLiteral("/SILENT") << QStringLiteral("/SUPPRESSMSGBOXES") << QStringLiteral("/NORESTART")
                  << QStringLiteral("/CLOSEAPPLICATIONS") << QStringLiteral("/RESTARTAPPLICATIONS");
    return arguments;
}

void run_installer_and_exit(const QString &installer_path, bool silent)
{
    if (!QFileInfo::exists(installer_path))
        throw Error(installer_path);

    const QStringList arguments = installer_arguments(installer_path, silent);
    log().info("Kurulum başlatılıyor: %s", argument_list_text(arguments));
    const QString failure = start_installer(arguments);
    if (!failure.isEmpty())
        throw Error(failure);
    // The log writes every line straight to the file, so both lines are on disk by now.
    log().info("Güncelleme için uygulama kapatılıyor.");
    // At once: the installer is about to replace our files, and nothing here (open
    // windows, settings, exit handlers) may run after it has started.
    std::_Exit(0);
}

namespace detail {

QString windows_command_line(const QStringList &arguments)
{
    QString line;
    for (const QString &argument : arguments) {
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        bool plain = !argument.isEmpty();
        for (const QChar c : argument)
            plain = plain && !QStringLiteral(" \t\n\v\"").contains(c);
        if (plain) {
            line += argument;
            continue;
        }
        line += QLatin1Char('"');
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            // Backslashes are literal unless a quote follows them.
            line += QString(c == QLatin1Char('"') ? backslashes * 2 + 1 : backslashes, QLatin1Char('\\'));
            backslashes = 0;
            line += c;
        }
        // Doubled, so that the closing quote stays a quote.
        line += QString(backslashes * 2, QLatin1Char('\\'));
        line += QLatin1Char('"');
    }
    return line;
}

} // namespace detail
} // namespace tarvik

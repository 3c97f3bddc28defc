/*
 * Takes an update from manifest to running installer in three separate steps: check_for_update
 * fetches and judges the manifest, download_installer streams a file into the temporary directory
 * while hashing it, and run_installer_and_exit starts it and ends this process. The url and sha256
 * of the returned UpdateInfo are what the download needs, and the path it returns is what the last
 * step takes. A failed manifest fetch or a rejected signature ends the check with a log line and
 * no offer, whereas download and launch failures are thrown. Between the steps nothing is kept
 * here but the file on disk.
 */
#include "update/updater.h"

#include "base/logging.h"
#include "base/errors.h"
#include "update/http.h"
#include "update/manifest_signature.h"
#include "update/process_launch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
// Base64 of a 64-byte signature, with room for line breaks.
constexpr qsizetype MAX_SIGNATURE_BYTES = 4096;
// Bounds the retries in create_installer_file when a generated name already exists.
constexpr int TEMP_NAME_ATTEMPTS = 100;

Logger &log() { return get_logger(QStringLiteral("updater")); }

// ---------------------------------------------------------------- download

struct DigestContext {
    // Allocated before the constructor body runs, so the null check there covers it. All updates
    // must come before hex(), which finalises the context and can give its result only once.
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
        // The buffer fits any OpenSSL digest; for SHA-256 the length becomes 32, which gives 64
        // lower-case hex characters.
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
        // Zero-padded to 16 hex digits: a random value of 255 gives
        // Tarvik_Setup_00000000000000ff.exe.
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

// A missing header gives 0, which the progress callback then receives as the total; a header that
// is present must be a plain decimal number that fits in qint64.
qint64 parse_content_length(const std::optional<QByteArray> &value)
{
    if (!value)
        return 0;
    // The digits are checked by hand because toLongLong would also accept a sign or surrounding
    // blanks, so "+5" is refused here. The conversion below still catches overflow:
    // 9223372036854775808 sets ok to false.
    bool ok = !value->isEmpty();
    for (const char c : *value)
        ok = ok && c >= '0' && c <= '9';
    const qint64 length = ok ? value->toLongLong(&ok) : 0;
    if (!ok)
        throw Error(QStringLiteral("Sunucunun bildirdiği uzunluk geçersiz (Content-Length: %1).")
                        .arg(QString::fromLatin1(*value)));
    return length;
}

// For reading in the log only: quotes inside an argument are not escaped, so the text cannot be
// split back reliably.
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
    // Kept in a mutable string because CreateProcessW may write into the command line it is given.
    std::wstring command_line = detail::windows_command_line(native).toStdWString();
    wchar_t error_text[512] = {};
    const unsigned long error =
        platform::start_detached_process(application.c_str(), command_line.data(), error_text, 512);
    // An empty result means that the process was started; run_installer_and_exit takes any text as
    // a failure.
    if (error == 0)
        return QString();
    // The buffer starts zeroed, so it is still empty when the system had no text for the code, and
    // the number is reported instead.
    const QString text = QString::fromWCharArray(error_text);
    return text.isEmpty() ? QStringLiteral("Windows hata kodu %1").arg(error) : text;
#else
    // argv only borrows pointers into these byte arrays, so they must be complete before argv is
    // built and stay alive until the call returns.
    std::vector<QByteArray> encoded;
    encoded.reserve(std::size_t(arguments.size()));
    for (const QString &a : arguments)
        encoded.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    // By reference, because the data() of a copy would point into a buffer that is gone after the
    // iteration.
    for (QByteArray &a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int error = platform::start_detached_process(encoded.front().constData(), argv.data());
    return error == 0 ? QString() : qt_error_string(error);
#endif
}

} // namespace

// ---------------------------------------------------------------- manifest check

std::optional<UpdateInfo> check_for_update(const UpdateCheck &check)
{
    // One end moment for both fetches: if the manifest takes 3 of 5 seconds, its signature has the
    // remaining 2.
    const auto deadline = std::chrono::steady_clock::now() + check.deadline;
    const auto fetch = [&](const QString &url, qsizetype max_bytes) {
        http::Request request;
        request.url = url;
        request.headers = {{"Cache-Control", "no-cache"}};
        // Rounded up to whole seconds and never below 1: 2500 ms gives 3 and 0 ms gives 1. The
        // exact overall limit is the deadline set on the next line.
        request.timeout_seconds = int(std::max<qint64>(1, (check.deadline.count() + 999) / 1000));
        request.deadline = deadline;
        return http::get_body(request, max_bytes);
    };

    // A key switches on two things together: the signature step below and the expiry check inside
    // judge_manifest.
    const bool signed_only = !check.public_key_base64.isEmpty();
    QByteArray bytes;
    QByteArray signature;
    try {
        bytes = fetch(check.manifest_url, MAX_MANIFEST_BYTES);
    } catch (const std::exception &e) {
        log().info("Güncelleme kontrolü başarısız (çevrimdışı olabilir): %s", e);
        return std::nullopt;
    }
    if (signed_only) {
        try {
            signature = fetch(check.manifest_url + QLatin1String(".sig"), MAX_SIGNATURE_BYTES);
        } catch (const std::exception &e) {
            log().warning("Güncelleme manifestinin imzası alınamadı, teklif yok sayıldı: %s", e);
            return std::nullopt;
        }
        // Runs over the bytes as received and before they are parsed, so a manifest whose
        // signature does not match never reaches judge_manifest.
        const SignatureCheck verified = verify_manifest_signature(bytes, signature, check.public_key_base64);
        if (verified != SignatureCheck::Valid) {
            log().warning("Güncelleme manifestinin imzası doğrulanamadı (%s), teklif yok sayıldı.",
                          signature_check_text(verified));
            return std::nullopt;
        }
    }

    ManifestVerdict verdict;
    try {
        // JSON whose top level is not an object is not caught here: the start-up reports it.
        verdict = judge_manifest(bytes, check.current_version, signed_only, QDateTime::currentDateTimeUtc());
    } catch (const ManifestNotJson &e) {
        log().info("Güncelleme kontrolü başarısız (çevrimdışı olabilir): %s", e);
        return std::nullopt;
    }
    switch (verdict.kind) {
    // The only case that yields an offer; the others log their reason and fall through to the
    // empty result.
    case ManifestVerdict::Kind::Offer:
        return verdict.info;
    case ManifestVerdict::Kind::UpToDate:
        log().info("Uygulama güncel (yerel=%s, sunucu=%s).", check.current_version, verdict.info.version);
        break;
    case ManifestVerdict::Kind::Incomplete:
        log().warning("Geçersiz güncelleme manifesti: %s", verdict.detail);
        break;
    case ManifestVerdict::Kind::Expired:
        // Both dates: a PC whose clock is wrong refuses good manifests too.
        log().warning("Güncelleme manifestinin süresi dolmuş, teklif yok sayıldı (geçerlilik sonu: %s, bu "
                      "bilgisayarın saati: %s).",
                      verdict.detail, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        break;
    case ManifestVerdict::Kind::BadExpiry:
        log().warning("Güncelleme manifestinin geçerlilik sonu okunamadı, teklif yok sayıldı: %s", verdict.detail);
        break;
    }
    return std::nullopt;
}

// Shorthand for the overload above; the fields not set here keep the defaults of UpdateCheck.
std::optional<UpdateInfo> check_for_update(const QString &manifest_url, const QString &current_version,
                                           std::chrono::milliseconds deadline)
{
    UpdateCheck check;
    check.manifest_url = manifest_url;
    check.current_version = current_version;
    check.deadline = deadline;
    return check_for_update(check);
}

// ---------------------------------------------------------------- installer

QString download_installer(const QString &url, const QString &expected_sha256, const DownloadProgress &progress_cb,
                           const DownloadCancel &cancel_cb, int timeout)
{
    // Claims the name before any network traffic, so an empty file exists even when the connection
    // fails; this is why both catch blocks remove it.
    const QString path = create_installer_file();
    DigestContext digest;
    qint64 downloaded = 0;
    qint64 total = 0;
    QFile out(path);

    try {
        http::Request request;
        request.url = url;
        request.timeout_seconds = timeout;
        request.cancelled = cancel_cb;
        http::get(
            request,
            [&](const http::ResponseHead &head) {
                total = parse_content_length(head.content_length);
                // Reopens the file created above. A throw from here or from the chunk handler
                // stops the transfer and arrives in the catch blocks below.
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    throw Error(out.errorString());
            },
            [&](const char *data, qsizetype size) {
                // Also between the pieces of one delivery, so that nothing is written after a cancel.
                if (cancel_cb && cancel_cb())
                    throw http::Cancelled();
                if (size == 0)
                    return;
                if (out.write(data, size) != size)
                    throw Error(out.errorString());
                // Hashed piece by piece after each successful write, so the finished file need not
                // be read again.
                digest.update(data, size);
                downloaded += size;
                if (progress_cb)
                    progress_cb(downloaded, total);
            });
        // QFile buffers writes, so a full disk may show only at flush or close; both are checked
        // before the digest is compared.
        if (!out.flush())
            throw Error(out.errorString());
        out.close();
        if (out.error() != QFileDevice::NoError)
            throw Error(out.errorString());
    } catch (const http::Cancelled &) {
        // Closed before the removal because Windows normally refuses to delete an open file. This
        // handler stands ahead of the general one so that a cancel is logged as information, not
        // as a warning.
        out.close();
        QFile::remove(path);
        log().info("Kurulum indirmesi iptal edildi (%d bayt gelmişti).", downloaded);
        throw;
    } catch (const std::exception &e) {
        // Nothing half-downloaded is left where it could be taken for an installer.
        out.close();
        QFile::remove(path);
        log().warning("Kurulum indirilemedi (%s): %s", url, e);
        throw;
    }

    // hex() gives lower case, hence the toLower() on the expected side. On a mismatch the file is
    // deleted before the error is thrown, so the caller gets no path to it.
    const QString actual = digest.hex();
    if (!expected_sha256.isEmpty() && actual != expected_sha256.toLower()) {
        QFile::remove(path);
        log().warning("İndirilen kurulumun SHA-256 özeti uyuşmadı, dosya silindi (beklenen=%s, gelen=%s).",
                      expected_sha256, actual);
        throw Error(QStringLiteral("İndirilen dosya bütünlüğü doğrulanamadı (SHA-256 uyuşmadı).\nBeklenen: %1\nGelen: %2")
                        .arg(expected_sha256, actual));
    }

    log().info("Kurulum indirildi: %s (%d bayt)", path, downloaded);
    return path;
}

QStringList installer_arguments(const QString &installer_path, bool silent)
{
    // The path must stay first: start_installer takes the first entry as the program to run.
    QStringList arguments{installer_path};
    if (silent)
        arguments << QStringLiteral("/SILENT") << QStringLiteral("/SUPPRESSMSGBOXES") << QStringLiteral("/NORESTART")
                  << QStringLiteral("/CLOSEAPPLICATIONS") << QStringLiteral("/RESTARTAPPLICATIONS");
    return arguments;
}

void run_installer_and_exit(const QString &installer_path, bool silent)
{
    // Checked before anything is logged or launched; the error text is just the path.
    if (!QFileInfo::exists(installer_path))
        throw Error(installer_path);

    const QStringList arguments = installer_arguments(installer_path, silent);
    log().info("Kurulum başlatılıyor: %s", argument_list_text(arguments));
    // On failure the program keeps running and the caller gets the reason; only a successful start
    // reaches the exit below.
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
        // An empty argument does not count as plain and is written as a pair of quotes; otherwise
        // it would vanish from the line.
        bool plain = !argument.isEmpty();
        for (const QChar c : argument)
            plain = plain && !QStringLiteral(" \t\n\v\"").contains(c);
        if (plain) {
            line += argument;
            continue;
        }
        line += QLatin1Char('"');
        // Length of the current run of backslashes, held back until the next character decides how
        // many to write. One backslash before a quote gives 1 * 2 + 1 = 3 and then the quote; one
        // before a letter stays one.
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

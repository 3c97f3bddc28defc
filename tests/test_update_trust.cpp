// Who may make the program install something: signed manifests, https that stays https,
// and manifests read strictly.

#include "base/logging.h"
#include "base/errors.h"
#include "tests/local_http_server.h"
#include "tests/test_support.h"
#include "tests/update_test_support.h"
#include "update/http.h"
#include "update/manifest_signature.h"
#include "update/updater.h"

#include <QDir>
#include <QProcess>

#include <openssl/evp.h>

#include <memory>

using namespace tarvik;
using test::LocalHttpServer;
using test::LogWatch;
using test::manifest;
using test::ok;
using test::redirect_to;

namespace {

// A fresh Ed25519 key pair, made with OpenSSL in the test.
class SigningKey {
public:
    // Key generation can fail without throwing, leaving key_ null, so valid() has to be asked
    // before the key is used. Passing null twice takes OpenSSL's default library context and
    // properties.
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    // EVP_PKEY_free accepts null, so a key whose generation failed is destroyed without a special
    // case.
    ~SigningKey() { EVP_PKEY_free(key_); }
    // The object owns a raw EVP_PKEY pointer. A copy would free the same key a second time.
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    bool valid() const { return key_ != nullptr; }

    // Gives the bare 32-byte public key as base64, 44 characters, with no DER or PEM wrapping.
    // Returns an empty array if OpenSSL refuses.
    QByteArray public_base64() const
    {
        unsigned char raw[32];
        // The length goes in as the buffer's capacity and comes back as the number of bytes
        // written.
        size_t length = sizeof raw;
        if (EVP_PKEY_get_raw_public_key(key_, raw, &length) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char *>(raw), qsizetype(length)).toBase64();
    }

    // Signs the exact bytes given, so one added space or line break makes a different signature.
    // The result is 64 raw bytes, or 88 base64 characters, and is empty on failure.
    QByteArray sign_base64(const QByteArray &message) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        unsigned char signature[64];
        size_t length = sizeof signature;
        // Ed25519 hashes internally, so the digest argument must be null, and it works only
        // through the one-shot EVP_DigestSign, not through update and final calls. The && chain
        // stops at the first failure, including a context that could not be allocated.
        const bool done = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) == 1
                          && EVP_DigestSign(ctx, signature, &length,
                                            reinterpret_cast<const unsigned char *>(message.constData()),
                                            size_t(message.size())) == 1;
        // Reached on success and failure alike; freeing a null context does nothing.
        EVP_MD_CTX_free(ctx);
        return done ? QByteArray(reinterpret_cast<const char *>(signature), qsizetype(length)).toBase64() : QByteArray();
    }

private:
    EVP_PKEY *key_;
};

// As the base64 tool writes it: lines of 76 and a final line break.
QByteArray wrapped(const QByteArray &base64)
{
    QByteArray out;
    // mid() stops at the end of the data, so the last piece may be shorter. An 88-character
    // signature becomes a line of 76 and a line of 12, each ended by a line break.
    for (qsizetype i = 0; i < base64.size(); i += 76)
        out += base64.mid(i, 76) + '\n';
    return out;
}

// Only the members, without the enclosing braces, so that a test can append more of them, such as
// "expires", before the object is closed.
const QByteArray OFFER = R"("version": "2.0.0", "url": "https://h/setup.exe", "sha256": "ab12")";

} // namespace

// Qt Test runs initTestCase once, then each test slot once per row of the slot with the same name
// plus _data. Keys and servers are shared by all tests, so each test serves its files under a path
// prefix of its own.
class TestUpdateTrust : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void signed_manifest_data();
    void signed_manifest();
    void signature_check_data();
    void signature_check();
    void sign_script_makes_what_the_program_verifies();

    void https_redirects_only_to_https_data();
    void https_redirects_only_to_https();
    void installer_redirect_down_to_http_is_refused();

    void byte_order_mark_is_read();
    void bad_manifest_is_quoted_short();

private:
    QString root_;
    // The signing keys are created in initTestCase, which runs before any _data slot, so the row
    // builders can already sign with them.
    std::unique_ptr<SigningKey> key_;
    std::unique_ptr<SigningKey> other_key_;
    std::unique_ptr<LocalHttpServer> server_;
    std::unique_ptr<LocalHttpServer> tls_server_;
};

void TestUpdateTrust::initTestCase()
{
    root_ = test::TestEnvironment::instance()->root();
    setup_logging();
    key_ = std::make_unique<SigningKey>();
    other_key_ = std::make_unique<SigningKey>();
    // A failed QVERIFY in initTestCase makes Qt Test skip all the tests, so none of them runs with
    // a null key or a server that is not listening.
    QVERIFY(key_->valid() && other_key_->valid());

    server_ = std::make_unique<LocalHttpServer>();
    QVERIFY(server_->is_listening());
    const QString cert_dir = QDir(root_).filePath(QStringLiteral("cert"));
    QVERIFY(QDir().mkpath(cert_dir));
    QString cert, key, error;
    QVERIFY2(test::make_self_signed_certificate(cert_dir, &cert, &key, &error), qPrintable(error));
    tls_server_ = std::make_unique<LocalHttpServer>(cert, key);
    QVERIFY(tls_server_->is_listening());
    // A self-signed certificate chains to no system root, so the certificate itself is handed over
    // as the CA file. This has to come before the first https request.
    http::set_test_ca_file(cert);
}

// Runs after every data row, not just after every test. signed_manifest expects exactly one
// signature request per row on the same path, so requests left over from an earlier row would
// spoil its count.
void TestUpdateTrust::cleanup() { server_->clear_requests(); }

// ---------------------------------------------------------------- signatures

void TestUpdateTrust::signed_manifest_data()
{
    QTest::addColumn<QByteArray>("body");
    // "-" serves no signature file at all.
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("with_key");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("warning"); // start of the one warning line; empty for none

    const QByteArray body = manifest(OFFER);
    // The signature covers the bytes of body as they are served, so rows that alter either side
    // must end in a refusal.
    const QByteArray good = key_->sign_base64(body);
    const QByteArray expired = manifest(OFFER + R"(, "expires": "2020-01-01T00:00:00Z")");
    const QByteArray current = manifest(OFFER + R"(, "expires": "2999-01-01T00:00:00Z")");
    const QByteArray nonsense = manifest(OFFER + R"(, "expires": "next week")");

    QTest::newRow("valid") << body << good << true << true << "";
    // The 88 characters arrive as two lines, so the line break inside the base64 has to be
    // tolerated as well as the one at the end.
    QTest::newRow("valid, wrapped by the base64 tool") << body << wrapped(good) << true << true << "";
    QTest::newRow("missing .sig") << body << QByteArray("-") << true << false
                                  << "Güncelleme manifestinin imzası alınamadı, teklif yok sayıldı: ";
    // The file exists but holds only a line break. This is reported as no signature, with a
    // different warning from a file that could not be fetched.
    QTest::newRow("empty .sig") << body << QByteArray("\n") << true << false
                                << "Güncelleme manifestinin imzası doğrulanamadı (imza yok)";
    QTest::newRow("bad base64") << body << QByteArray("not*base64!") << true << false
                                << "Güncelleme manifestinin imzası doğrulanamadı (imza base64 değil";
    // 40 base64 characters decode cleanly to 30 bytes, not 64. A wrong length gets the same
    // warning as text that is not base64.
    QTest::newRow("too short to be a signature") << body << good.left(40) << true << false
                                                 << "Güncelleme manifestinin imzası doğrulanamadı (imza base64 değil";
    QTest::newRow("signature of other bytes") << body << key_->sign_base64(body + ' ') << true << false
                                              << "Güncelleme manifestinin imzası doğrulanamadı (imza bu içeriğe";
    QTest::newRow("manifest changed after signing") << body + "\n" << good << true << false
                                                    << "Güncelleme manifestinin imzası doğrulanamadı (imza bu içeriğe";
    // Well formed and made over the right bytes, so only the check against the public key can turn
    // it down.
    QTest::newRow("signed with another key") << body << other_key_->sign_base64(body) << true << false
                                             << "Güncelleme manifestinin imzası doğrulanamadı (imza bu içeriğe";
    // The signature is good here, which leaves the date as the only reason to refuse. The expected
    // text stops before the computer's clock time, which differs from run to run.
    QTest::newRow("expired") << expired << key_->sign_base64(expired) << true << false
                             << "Güncelleme manifestinin süresi dolmuş, teklif yok sayıldı (geçerlilik sonu: "
                                "2020-01-01T00:00:00Z, bu bilgisayarın saati: ";
    QTest::newRow("not yet expired") << current << key_->sign_base64(current) << true << true << "";
    // An expiry that cannot be parsed withholds the offer rather than counting as no expiry.
    QTest::newRow("expiry not a date") << nonsense << key_->sign_base64(nonsense) << true << false
                                       << "Güncelleme manifestinin geçerlilik sonu okunamadı, teklif yok sayıldı: next week";
    // A build without a key takes manifests as before.
    QTest::newRow("no key, no signature") << body << QByteArray("-") << false << true << "";
    QTest::newRow("no key, expiry not judged") << expired << QByteArray("-") << false << true << "";
}

void TestUpdateTrust::signed_manifest()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, signature);
    QFETCH(bool, with_key);
    QFETCH(bool, offered);
    QFETCH(QString, warning);

    server_->set("/s/latest.json", ok(body));
    // The marker stands for a 404 reply. It is distinct from the row that serves an existing but
    // blank file.
    if (signature == "-") {
        LocalHttpServer::Reply gone = ok("gone");
        gone.status = 404;
        server_->set("/s/latest.json.sig", gone);
    } else
        server_->set("/s/latest.json.sig", ok(signature));

    UpdateCheck check;
    check.manifest_url = server_->url("/s/latest.json");
    check.current_version = QStringLiteral("1.0.0");
    // Otherwise the key field keeps its default, and check_for_update then neither asks for a
    // signature nor judges the expiry.
    if (with_key)
        check.public_key_base64 = key_->public_base64();
    LogWatch watch;
    const std::optional<UpdateInfo> info = check_for_update(check);
    // QCOMPARE returns from the test on a mismatch, so info is known to hold a value when it is
    // dereferenced below.
    QCOMPARE(info.has_value(), offered);
    if (offered)
        QCOMPARE(info->version, QStringLiteral("2.0.0"));
    const QStringList warnings = watch.messages(QStringLiteral("WARNING"));
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    } else {
        // The size is checked before first() is called, which must not be used on an empty list.
        QCOMPARE(warnings.size(), 1);
        // Only the start is compared, because some warnings end in text that varies between runs,
        // such as the clock time.
        QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
    }
    // Without a key nobody asks for a signature.
    QCOMPARE(server_->count("/s/latest.json.sig"), with_key ? 1 : 0);
}

void TestUpdateTrust::signature_check_data()
{
    QTest::addColumn<QByteArray>("public_key");
    QTest::addColumn<QByteArray>("signature");
    // The enum travels as an int, a type Qt Test can store and print without registration.
    QTest::addColumn<int>("expected");

    // Must stay equal to the literal that signature_check passes to the verifier, or the valid
    // rows turn into mismatches.
    const QByteArray message = "{}";
    const QByteArray good = key_->sign_base64(message);
    const QByteArray key = key_->public_base64();
    QTest::newRow("valid") << key << good << int(SignatureCheck::Valid);
    QTest::newRow("blanks around") << key << "  " + good + " \r\n" << int(SignatureCheck::Valid);
    QTest::newRow("nothing") << key << QByteArray() << int(SignatureCheck::Missing);
    // One byte is added to the decoded 64 and the result encoded again, so the base64 is flawless
    // and only the length is wrong.
    QTest::newRow("65 bytes") << key << QByteArray::fromBase64(good).append('x').toBase64() << int(SignatureCheck::BadEncoding);
    // The minus sign belongs to the URL variant of base64, not the standard one. The replacement
    // keeps the length at 88, so the character alone causes the refusal.
    QTest::newRow("character outside base64") << key << QByteArray(good).replace(10, 1, "-") << int(SignatureCheck::BadEncoding);
    // The bit is flipped in the decoded bytes, not in the text. The result is still valid base64
    // of 64 bytes and so gets as far as the signature check itself.
    QTest::newRow("one bit flipped") << key << [&] {
        QByteArray raw = QByteArray::fromBase64(good);
        raw[10] = char(raw[10] ^ 0x01);
        return raw.toBase64();
    }() << int(SignatureCheck::Mismatch);
    QTest::newRow("key not base64") << QByteArray("no key") << good << int(SignatureCheck::BadKey);
    QTest::newRow("key of 31 bytes") << QByteArray::fromBase64(key).left(31).toBase64() << good << int(SignatureCheck::BadKey);
    // Called directly, the verifier reports an absent key as a bad one. It is check_for_update
    // that skips verification when no key is set.
    QTest::newRow("no key") << QByteArray() << good << int(SignatureCheck::BadKey);
}

void TestUpdateTrust::signature_check()
{
    QFETCH(QByteArray, public_key);
    QFETCH(QByteArray, signature);
    QFETCH(int, expected);
    QCOMPARE(int(verify_manifest_signature("{}", signature, public_key)), expected);
}

// Runs the release steps with the real tools, so openssl, bash, tail and base64 must be on the
// PATH. Key, manifest and signature all live in a folder under the test root.
void TestUpdateTrust::sign_script_makes_what_the_program_verifies()
{
    const QString dir = QDir(root_).filePath(QStringLiteral("release"));
    QVERIFY(QDir().mkpath(dir));
    const QString key = dir + QStringLiteral("/key.pem");
    const QString json = dir + QStringLiteral("/latest.json");
    // Bytes an editor might leave: a byte-order mark and Windows line ends.
    const QByteArray body = "\xEF\xBB\xBF{\r\n  " + OFFER + "\r\n}\r\n";
    QVERIFY(test::write_all(json, body));

    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                              QStringLiteral("ed25519"), QStringLiteral("-out"), key});
    // False if the program could not be started or ran longer than 30 seconds; the exit code means
    // something only after this holds.
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    // The public key exactly as the release notes say to take it.
    QProcess pub;
    // The DER form of an Ed25519 public key is 44 bytes, a 12-byte header and then the key, so the
    // last 32 bytes are the raw key. The second "bash" fills $0, which makes the key path $1 and
    // spares it from shell quoting.
    pub.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("openssl pkey -in \"$1\" -pubout -outform DER "
                                                                            "| tail -c 32 | base64"),
                                       QStringLiteral("bash"), key});
    QVERIFY(pub.waitForFinished(30000));
    QCOMPARE(pub.exitCode(), 0);
    const QByteArray public_key = pub.readAllStandardOutput().trimmed();

    QProcess script;
    script.start(QStringLiteral("bash"), {QStringLiteral(TARVIK_SOURCE_DIR "/scripts/sign_manifest.sh"), key, json});
    QVERIFY(script.waitForFinished(30000));
    QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());

    const QByteArray signature = test::read_all(json + QStringLiteral(".sig"));
    QCOMPARE(int(verify_manifest_signature(body, signature, public_key)), int(SignatureCheck::Valid));
    // Dropping the three bytes of the byte-order mark breaks the signature. Verification therefore
    // has to see the bytes as received, before any mark is stripped for parsing.
    QCOMPARE(int(verify_manifest_signature(body.mid(3), signature, public_key)), int(SignatureCheck::Mismatch));

    // And through the check itself, served as written.
    server_->set("/r/latest.json", ok(body));
    server_->set("/r/latest.json.sig", ok(signature));
    UpdateCheck check;
    check.manifest_url = server_->url("/r/latest.json");
    check.current_version = QStringLiteral("1.0.0");
    check.public_key_base64 = public_key;
    const std::optional<UpdateInfo> info = check_for_update(check);
    QVERIFY(info.has_value());
    QCOMPARE(info->version, QStringLiteral("2.0.0"));
}

// ---------------------------------------------------------------- https

void TestUpdateTrust::https_redirects_only_to_https_data()
{
    QTest::addColumn<bool>("to_https");
    QTest::newRow("https to http refused") << false;
    QTest::newRow("https to https followed") << true;
}

void TestUpdateTrust::https_redirects_only_to_https()
{
    QFETCH(bool, to_https);
    const QByteArray body = manifest(OFFER);
    // The same manifest is available on both servers, so a refusal can only come from the redirect
    // and not from a missing file.
    server_->set("/h/latest.json", ok(body));
    tls_server_->set("/h/latest.json", ok(body));
    const QString target = to_https ? tls_server_->url("/h/latest.json") : server_->url("/h/latest.json");
    tls_server_->set("/h/moved.json", redirect_to(target.toUtf8()));

    LogWatch watch;
    const std::optional<UpdateInfo> info = check_for_update(tls_server_->url("/h/moved.json"), QStringLiteral("1.0.0"));
    QCOMPARE(info.has_value(), to_https);
    if (!to_https) {
        // The whole INFO list is compared: a refused redirect is logged as one failed check, which
        // names the target, and check_for_update returns no value instead of throwing.
        QCOMPARE(watch.messages(QStringLiteral("INFO")),
                 QStringList{QStringLiteral("Güncelleme kontrolü başarısız (çevrimdışı olabilir): Güvenli (https) adresten "
                                            "başka bir protokole yönlendirme reddedildi: %1")
                                 .arg(target)});
        // Nothing was asked of the plain server.
        QCOMPARE(server_->count("/h/latest.json"), 0);
    }
}

void TestUpdateTrust::installer_redirect_down_to_http_is_refused()
{
    server_->set("/h/setup.exe", ok("MZ not an installer"));
    const QString target = server_->url("/h/setup.exe");
    tls_server_->set("/h/download", redirect_to(target.toUtf8()));
    const QDir temp(QDir::tempPath());
    // Names present beforehand are recorded, so installers left by other runs do not matter and
    // only a change made by this download shows up.
    const QStringList before = temp.entryList({QStringLiteral("Tarvik_Setup_*.exe")}, QDir::Files);

    LogWatch watch;
    try {
        // Unlike the manifest check, a refused redirect here reaches the caller as an Error.
        // Returning normally leads straight into QFAIL.
        download_installer(tls_server_->url("/h/download"));
        QFAIL("followed a redirect from https to http");
    } catch (const Error &e) {
        QCOMPARE(e.message(), QStringLiteral("Güvenli (https) adresten başka bir protokole yönlendirme reddedildi: %1")
                                  .arg(target));
    }
    QCOMPARE(server_->count("/h/setup.exe"), 0);
    // The refusal must leave no file behind in the temp folder, not even a partial one.
    QCOMPARE(temp.entryList({QStringLiteral("Tarvik_Setup_*.exe")}, QDir::Files), before);
    QCOMPARE(watch.messages(QStringLiteral("WARNING")).size(), 1);
}

// ---------------------------------------------------------------- reading

void TestUpdateTrust::byte_order_mark_is_read()
{
    server_->set("/b/latest.json", ok("\xEF\xBB\xBF" + manifest(OFFER)));
    const std::optional<UpdateInfo> info = check_for_update(server_->url("/b/latest.json"), QStringLiteral("1.0.0"));
    QVERIFY(info.has_value());
    QCOMPARE(info->version, QStringLiteral("2.0.0"));
    // Only in front: anywhere else it is no JSON.
    server_->set("/b/inside.json", ok(" \xEF\xBB\xBF" + manifest(OFFER)));
    // A single space before the mark is enough to make the manifest unusable.
    QVERIFY(!check_for_update(server_->url("/b/inside.json"), QStringLiteral("1.0.0")).has_value());
}

void TestUpdateTrust::bad_manifest_is_quoted_short()
{
    // No url: unusable, and long enough to flood the log if quoted whole.
    const QByteArray notes(5000, 'n');
    server_->set("/q/latest.json", ok(manifest(R"("version": "2.0.0", "sha256": "ab", "notes": ")" + notes + "\"")));
    LogWatch watch;
    QVERIFY(!check_for_update(server_->url("/q/latest.json"), QStringLiteral("1.0.0")).has_value());
    const QStringList warnings = watch.messages(QStringLiteral("WARNING"));
    QCOMPARE(warnings.size(), 1);
    const QString prefix = QStringLiteral("Geçersiz güncelleme manifesti: ");
    QVERIFY(warnings.first().startsWith(prefix));
    const QString quoted = warnings.first().mid(prefix.size());
    // The extra one is the ellipsis, which is a single UTF-16 unit in a QString.
    QCOMPARE(quoted.size(), MAX_QUOTED_MANIFEST + 1);
    QVERIFY(quoted.endsWith(QStringLiteral("…")));
    // The served text begins with "version", yet the quote begins with "notes". What is quoted is
    // the parsed object written out again in compact form with its keys sorted, not the raw body.
    QVERIFY(quoted.startsWith(QStringLiteral("{\"notes\":\"nnnn")));
}

TARVIK_TEST_MAIN(TestUpdateTrust)
#include "test_update_trust.moc"

/*
 * Exercises the version comparison, the update check, the installer download and the installer
 * launch from end to end. The set-up moves the temporary folder into the test environment's root
 * and starts one plain and one TLS server on the local machine, which the tests share. A typical
 * test registers a reply under a path of its own, calls the updater with that address, then
 * compares the returned value or thrown Error, the requests the server saw, the log lines and the
 * installers left on disk. The launch test goes through a child process instead, because a
 * successful launch ends the process that asks for it.
 */
#include "base/logging.h"
#include "base/errors.h"
#include "base/version.h"
#include "tests/local_http_server.h"
#include "tests/test_support.h"
#include "tests/update_test_support.h"
#include "update/http.h"
#include "update/updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <QElapsedTimer>

#include <atomic>
#include <cstring>
#include <thread>
#include <memory>

using namespace tarvik;
using test::LocalHttpServer;
using test::LogWatch;
using test::manifest;
using test::ok;
using test::pattern_bytes;
using test::redirect_to;
using test::sha256_hex;

namespace {

// Record of one download's callbacks. The lambdas that fill it capture it by reference, so it has
// to outlive the download_installer call.
struct Progress {
    // Pairs of (bytes downloaded so far, announced total), in the order in which they were
    // reported.
    QList<std::pair<qint64, qint64>> calls;
    int cancel_asks = 0;
};

// Turns the loopback guard of the test environment off for one test.
class RealNetwork {
public:
    // Tying the switch to an object's lifetime matters because QVERIFY and QCOMPARE return from
    // the test function on failure: the destructor still puts the guard back for the tests that
    // follow. It sets the guard to true rather than to its earlier value, so these objects must
    // not be nested.
    RealNetwork() { http::set_test_loopback_only(false); }
    ~RealNetwork() { http::set_test_loopback_only(true); }
};

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills a table, and its partner
// without the suffix runs once for each row. The column names given to addColumn must match the
// variables named in QFETCH, and the streamed values must have the column's type, or the test
// stops at run time.
class TestUpdater : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void parse_version_data();
    void parse_version();
    void is_newer_data();
    void is_newer();

    void offer_is_read_from_manifest_data();
    void offer_is_read_from_manifest();
    void manifest_request_asks_past_caches_and_follows_redirect();
    void no_offer_data();
    void no_offer();
    void top_level_that_is_not_an_object_is_an_error_data();
    void top_level_that_is_not_an_object_is_an_error();
    void redirects_that_must_fail_data();
    void redirects_that_must_fail();
    void unreachable_server_gives_no_offer();
    void unresolvable_name_is_answered_not_waited_for();
    void silent_server_times_out();
    void https_certificate_is_verified_data();
    void https_certificate_is_verified();

    void download_streams_verified_file();
    void download_without_length_reports_total_zero();
    void download_longer_than_announced_counts_past_total();
    void download_failures_leave_no_file_data();
    void download_failures_leave_no_file();
    void digest_mismatch_deletes_file();
    void cancel_deletes_the_partial_file();
    void stalled_download_is_cancelled_at_once();

    void missing_installer_fails_with_its_path();
    void installer_starts_detached_and_program_ends_data();
    void installer_starts_detached_and_program_ends();
    void windows_command_line_data();
    void windows_command_line();

private:
    QStringList installer_files() const;

    // Absolute path of the folder that QDir::tempPath() returns once initTestCase has run.
    // Downloads land here, and installer_files() counts them here.
    QString tmp_;
    QString cert_;
    QString key_;
    // Shared by the tests without TLS and kept alive for the whole run. Replies stay registered
    // after a test, so tests use separate paths, and those that look at the request list call
    // clear_requests() first.
    std::unique_ptr<LocalHttpServer> server_;
    std::unique_ptr<LocalHttpServer> tls_server_;
};

// Qt Test runs this once before the other tests and skips them all if a check in here fails, so
// later tests may rely on the folder, both servers and the certificate being there.
void TestUpdater::initTestCase()
{
    // A temporary folder of our own, so that leftover installers can be counted.
    tmp_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp_));
    // On Unix, QDir::tempPath() reads TMPDIR afresh, so setting it here redirects later downloads
    // of this process. The comparison that follows stops the run if the redirection did not take
    // effect; otherwise the file counts would look at the wrong folder.
    qputenv("TMPDIR", tmp_.toLocal8Bit());
    QCOMPARE(QDir::tempPath(), tmp_);
    setup_logging();

    server_ = std::make_unique<LocalHttpServer>();
    QVERIFY(server_->is_listening());

    const QString cert_dir = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("cert"));
    QVERIFY(QDir().mkpath(cert_dir));
    QString error;
    // The certificate and key have to be written before the TLS server is constructed from their
    // paths. On failure the helper's own error text becomes the test's message.
    QVERIFY2(test::make_self_signed_certificate(cert_dir, &cert_, &key_, &error), qPrintable(error));
    tls_server_ = std::make_unique<LocalHttpServer>(cert_, key_);
    QVERIFY(tls_server_->is_listening());
}

// Qt Test calls this after each test function and each data row, even a failed one. Without it, a
// certificate trusted in one row of the HTTPS test would stay trusted in whatever runs next.
void TestUpdater::cleanup() { http::set_test_ca_file(QString()); }

// Lists the downloaded installers by name, sorted, so that two snapshots can be compared directly.
// Tests compare a list taken before the call with one taken after it instead of expecting an empty
// folder, so a file left by an earlier failed test does not fail them too.
QStringList TestUpdater::installer_files() const
{
    return QDir(tmp_).entryList({QStringLiteral("Tarvik_Setup_*.exe")}, QDir::Files, QDir::Name);
}

// ---------------------------------------------------------------- versions

void TestUpdater::parse_version_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qulonglong>>("parsed");
    QTest::newRow("1.2.3") << "1.2.3" << QList<qulonglong>{1, 2, 3};
    QTest::newRow("leading zeros") << "1.02" << QList<qulonglong>{1, 2};
    // A piece gives its leading digits and drops the rest up to the next separator: "2rc3" counts
    // as 2, and the 3 is lost. A piece with no leading digit ends the walk, which is why
    // "2.0-beta" stops after {2, 0} while "1.0.0-1" goes on to a fourth number.
    QTest::newRow("letters end a piece") << "1.2rc3" << QList<qulonglong>{1, 2};
    QTest::newRow("dash then word") << "2.0-beta" << QList<qulonglong>{2, 0};
    QTest::newRow("dash then number") << "1.0.0-1" << QList<qulonglong>{1, 0, 0, 1};
    QTest::newRow("plus then word") << "1.0.0+build5" << QList<qulonglong>{1, 0, 0};
    QTest::newRow("empty piece ends the walk") << "1..2" << QList<qulonglong>{1};
    // The walk ends at the first piece with nothing collected. The result is then {0} and not an
    // empty list, so a version that cannot be read compares like 0.
    QTest::newRow("leading letter") << "v1.2" << QList<qulonglong>{0};
    QTest::newRow("empty") << "" << QList<qulonglong>{0};
    QTest::newRow("blanks only") << "   " << QList<qulonglong>{0};
    QTest::newRow("surrounding blanks") << " 3.4 " << QList<qulonglong>{3, 4};
    QTest::newRow("every separator") << "3_4+5-6.7" << QList<qulonglong>{3, 4, 5, 6, 7};
    QTest::newRow("trailing separator") << "1.2." << QList<qulonglong>{1, 2};
    // The first piece is 2^64, one more than fits. It is held at the largest 64-bit value instead
    // of wrapping round to 0, and the walk still goes on to the 1 behind it.
    QTest::newRow("beyond 64 bits") << "18446744073709551616.1" << QList<qulonglong>{18446744073709551615ULL, 1};
    // QChar::isDigit would take these, and digitValue would make 2.0 of them.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0662.\u0660") << QList<qulonglong>{0};
    QTest::newRow("ASCII then Arabic-Indic") << QString::fromUtf8("1.\u0662") << QList<qulonglong>{1};
    QTest::newRow("fullwidth digits") << QString::fromUtf8("\uFF12.0") << QList<qulonglong>{0};
    // A digit from another script acts like a letter: it ends the piece after the 3 but not the
    // walk, so the 1 after the dot is still read.
    QTest::newRow("Devanagari digit ends a piece") << QString::fromUtf8("3\u0967.1") << QList<qulonglong>{3, 1};
}

void TestUpdater::parse_version()
{
    QFETCH(QString, text);
    QFETCH(QList<qulonglong>, parsed);
    // The qualifier is needed: inside the class, the plain name would find the test slot of the
    // same name. Copying into a QList gives the result the type of the expected column.
    const ParsedVersion got = tarvik::parse_version(text);
    QCOMPARE(QList<qulonglong>(got.begin(), got.end()), parsed);
}

void TestUpdater::is_newer_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("newer");
    QTest::newRow("patch") << "1.0.1" << "1.0.0" << true;
    QTest::newRow("older patch") << "1.0.0" << "1.0.1" << false;
    QTest::newRow("equal") << "1.0.0" << "1.0.0" << false;
    // Missing pieces count as 0, so 1.0 and 1.0.0 are equal whichever side is shorter, and neither
    // is offered as an update to the other.
    QTest::newRow("shorter but equal") << "1.0" << "1.0.0" << false;
    QTest::newRow("longer but equal") << "1.0.0.0" << "1.0" << false;
    QTest::newRow("numeric, not textual") << "1.10" << "1.9" << true;
    // "v2.0" parses to {0}, and 0 is less than 1. An unreadable remote version therefore means no
    // update, whatever number follows the letter.
    QTest::newRow("leading v parses as 0") << "v2.0" << "1.0.0" << false;
    // {1, 0, 0, 1} against {1, 0, 0}: the missing fourth piece counts as 0, and 1 is greater than
    // 0.
    QTest::newRow("build number after dash") << "1.0.0-1" << "1.0.0" << true;
    // 2 against 1 settles it at the first piece; the larger 99s behind it on the local side are
    // not weighed.
    QTest::newRow("first difference decides") << "2.0" << "1.99.99" << true;
    QTest::newRow("pre-release suffix ignored") << "1.0.0-beta" << "1.0.0" << false;
    QTest::newRow("non-ASCII digits are not newer") << QString::fromUtf8("\u0669.0") << "1.0.0" << false;
}

void TestUpdater::is_newer()
{
    QFETCH(QString, remote);
    QFETCH(QString, local);
    QFETCH(bool, newer);
    QCOMPARE(tarvik::is_newer(remote, local), newer);
}

// ---------------------------------------------------------------- manifest

void TestUpdater::offer_is_read_from_manifest_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QString>("notes");

    // The three members an offer cannot do without. The rows below append to this text, so
    // whatever differs in their result comes from the appended member alone.
    const QByteArray base = R"("version": "1.0.1", "url": "http://h/s.exe", "sha256": "ab12")";
    QTest::newRow("texts trimmed, digest lower-cased")
        << QByteArray(R"("version": " 1.0.1 ", "url": "  http://h/s.exe ", "sha256": "  AB12CD  ")")
        << "1.0.1" << "http://h/s.exe" << "ab12cd" << false << "";
    QTest::newRow("mandatory true") << base + R"(, "mandatory": true)" << "1.0.1" << "http://h/s.exe" << "ab12" << true << "";
    // The flag follows the truth value of the JSON value, not its meaning as text: null, 0, an
    // empty text, an empty array and an empty object are false, anything else tried here is true.
    // So the text "false" is true, and so is [0], because the array has an element even though
    // that element is 0. An absent member counts as false.
    QTest::newRow("mandatory \"false\" is a non-empty text") << base + R"(, "mandatory": "false")" << "1.0.1"
                                                            << "http://h/s.exe" << "ab12" << true << "";
    QTest::newRow("mandatory 0") << base + R"(, "mandatory": 0)" << "1.0.1" << "http://h/s.exe" << "ab12" << false << "";
    QTest::newRow("mandatory 2") << base + R"(, "mandatory": 2)" << "1.0.1" << "http://h/s.exe" << "ab12" << true << "";
    QTest::newRow("mandatory null") << base + R"(, "mandatory": null)" << "1.0.1" << "http://h/s.exe" << "ab12" << false << "";
    QTest::newRow("mandatory empty text") << base + R"(, "mandatory": "")" << "1.0.1" << "http://h/s.exe" << "ab12" << false << "";
    QTest::newRow("mandatory empty array") << base + R"(, "mandatory": [])" << "1.0.1" << "http://h/s.exe" << "ab12" << false << "";
    QTest::newRow("mandatory [0]") << base + R"(, "mandatory": [0])" << "1.0.1" << "http://h/s.exe" << "ab12" << true << "";
    QTest::newRow("mandatory empty object") << base + R"(, "mandatory": {})" << "1.0.1" << "http://h/s.exe" << "ab12" << false << "";
    // Unlike version, url and sha256, the notes are not trimmed. In the raw literal the \n is a
    // JSON escape of two characters, which the parser turns into the real line feed of the
    // expected text.
    QTest::newRow("notes kept as written") << base + R"(, "notes": "  Yenilikler:\n - hızlı arama\n\n")" << "1.0.1"
                                           << "http://h/s.exe" << "ab12" << false << "  Yenilikler:\n - hızlı arama\n\n";
    QTest::newRow("extra members ignored") << base + R"(, "channel": "beta", "size": 12, "extra": {"a": [1]})"
                                           << "1.0.1" << "http://h/s.exe" << "ab12" << false << "";
}

void TestUpdater::offer_is_read_from_manifest()
{
    QFETCH(QByteArray, members);
    QFETCH(QString, version);
    QFETCH(QString, url);
    QFETCH(QString, sha256);
    QFETCH(bool, mandatory);
    QFETCH(QString, notes);

    server_->set("/m/latest.json", ok(manifest(members)));
    // The local version is passed explicitly, so these rows do not depend on the version the
    // program was built with; the 1.0.1 in the manifests is newer than it.
    const std::optional<UpdateInfo> info = check_for_update(server_->url("/m/latest.json"), QStringLiteral("1.0.0"));
    // Has to come first: the comparisons below read through the optional, and QVERIFY leaves the
    // function if it is empty.
    QVERIFY(info.has_value());
    QCOMPARE(info->version, version);
    QCOMPARE(info->url, url);
    QCOMPARE(info->sha256, sha256);
    QCOMPARE(info->mandatory, mandatory);
    QCOMPARE(info->notes, notes);
}

void TestUpdater::manifest_request_asks_past_caches_and_follows_redirect()
{
    // The server is shared, so requests from earlier tests must be dropped before the count of two
    // below can mean anything.
    server_->clear_requests();
    server_->set("/r/old.json", redirect_to("/r/latest.json"));
    server_->set("/r/latest.json", ok(manifest(R"("version": "1.0.1", "url": "u", "sha256": "ab")")));

    const std::optional<UpdateInfo> info = check_for_update(server_->url("/r/old.json"));
    QVERIFY(info.has_value());
    QCOMPARE(info->version, QStringLiteral("1.0.1"));

    const QList<LocalHttpServer::Seen> seen = server_->requests();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).path, QByteArray("/r/old.json"));
    QCOMPARE(seen.at(1).path, QByteArray("/r/latest.json"));
    // The header must be on the request after the redirect too, not just on the first; otherwise a
    // cache could still answer the second address with an old manifest.
    for (const LocalHttpServer::Seen &s : seen)
        QCOMPARE(s.header("cache-control"), QByteArray("no-cache"));
}

void TestUpdater::no_offer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("message");
    // True where the updater's whole text is known. False where the message goes on with details,
    // such as the parser's reason or the manifest's content, that the test does not pin down.
    QTest::addColumn<bool>("whole_message"); // else a prefix of it

    const QString failed = QStringLiteral("Güncelleme kontrolü başarısız (çevrimdışı olabilir): ");
    const QString invalid = QStringLiteral("Geçersiz güncelleme manifesti: ");
    QTest::newRow("same version") << 200 << manifest(R"("version": "1.0.0", "url": "u", "sha256": "ab")") << "INFO"
                                  << "Uygulama güncel (yerel=1.0.0, sunucu=1.0.0)." << true;
    QTest::newRow("older version") << 200 << manifest(R"("version": " 0.9.9 ", "url": "u", "sha256": "ab")") << "INFO"
                                   << "Uygulama güncel (yerel=1.0.0, sunucu=0.9.9)." << true;
    QTest::newRow("shorter equal version") << 200 << manifest(R"("version": "1.0", "url": "u", "sha256": "ab")") << "INFO"
                                           << "Uygulama güncel (yerel=1.0.0, sunucu=1.0)." << true;
    // The warning shows the parsed object written out again in compact form with its keys sorted,
    // which is why url comes before version here although the manifest has them the other way
    // round.
    QTest::newRow("no digest") << 200 << manifest(R"("version": "1.0.1", "url": "u")") << "WARNING"
                               << invalid + R"({"url":"u","version":"1.0.1"})" << true;
    // The digest is trimmed before it is tested for being empty, so three blanks count as no
    // digest at all.
    QTest::newRow("blank digest") << 200 << manifest(R"("version": "1.0.1", "url": "u", "sha256": "   ")") << "WARNING"
                                  << invalid << false;
    QTest::newRow("no url") << 200 << manifest(R"("version": "1.0.1", "sha256": "ab")") << "WARNING" << invalid << false;
    QTest::newRow("null version") << 200 << manifest(R"("version": null, "url": "u", "sha256": "ab")") << "WARNING"
                                  << invalid << false;
    QTest::newRow("404") << 404 << QByteArray("gone") << "INFO"
                         << failed + "The requested URL returned error: 404" << true;
    // The body alone would be a valid offer. The status has to win, or an error page in the shape
    // of a manifest would be taken for an update.
    QTest::newRow("500 with a manifest body") << 500 << manifest(R"("version": "1.0.1", "url": "u", "sha256": "ab")")
                                              << "INFO" << failed + "The requested URL returned error: 500" << true;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>maintenance</html>") << "INFO"
                              << failed + "Yanıt geçerli JSON değil" << false;
    QTest::newRow("empty body") << 200 << QByteArray() << "INFO" << failed + "Yanıt geçerli JSON değil" << false;
    // One complete value followed by more text is refused as a whole; the parser does not settle
    // for the first object.
    QTest::newRow("two values") << 200 << QByteArray("{} {}") << "INFO" << failed + "Yanıt geçerli JSON değil" << false;
    QTest::newRow("cut short") << 200 << QByteArray(R"({"version": "1.0.1", "url":)") << "INFO"
                               << failed + "Yanıt geçerli JSON değil" << false;
}

void TestUpdater::no_offer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, level);
    QFETCH(QString, message);
    QFETCH(bool, whole_message);

    // The call below leaves out the local version, and the expected messages contain
    // "yerel=1.0.0". When the program's version is raised, this check fails first and shows that
    // the table needs new numbers.
    QCOMPARE(QString::fromLatin1(APP_VERSION), QStringLiteral("1.0.0"));
    LocalHttpServer::Reply reply = ok(body);
    reply.status = status;
    server_->set("/n/latest.json", reply);

    LogWatch watch;
    QVERIFY(!check_for_update(server_->url("/n/latest.json")).has_value());
    // Together with the count for the expected level, this rules out a second line at another
    // level: a failed check reports itself exactly once.
    QCOMPARE(watch.updater_lines(), 1);
    const QStringList lines = watch.messages(level);
    QCOMPARE(lines.size(), 1);
    if (whole_message)
        QCOMPARE(lines.first(), message);
    else
        QVERIFY2(lines.first().startsWith(message), qPrintable(lines.first()));
}

void TestUpdater::top_level_that_is_not_an_object_is_an_error_data()
{
    QTest::addColumn<QByteArray>("body");
    // The element inside would be a newer version than the program's. It must not be picked out of
    // the array.
    QTest::newRow("array") << QByteArray(R"([{"version": "9.0", "url": "u", "sha256": "ab"}])");
    QTest::newRow("string") << QByteArray(R"("1.0.1")");
    QTest::newRow("number") << QByteArray("2");
    QTest::newRow("null") << QByteArray("null");
}

void TestUpdater::top_level_that_is_not_an_object_is_an_error()
{
    QFETCH(QByteArray, body);
    server_->set("/t/latest.json", ok(body));
    LogWatch watch;
    // Unlike the cases in no_offer(), where the body does not parse or lacks members, valid JSON
    // of the wrong kind leaves check_for_update as an Error instead of an empty optional.
    QVERIFY_THROWS_EXCEPTION(Error, check_for_update(server_->url("/t/latest.json")));
    // Not taken for a failed check: the start-up reports it.
    QCOMPARE(watch.updater_lines(), 0);
}

void TestUpdater::redirects_that_must_fail_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("endless") << QByteArray("/x/loop") << "Maximum (10) redirects followed";
    QTest::newRow("to a local file") << QByteArray("/x/file") << "Protocol \"file\" not supported";
}

void TestUpdater::redirects_that_must_fail()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, reason);

    // Were file: allowed, this would be a perfectly good offer.
    const QString offer = QDir(tmp_).filePath(QStringLiteral("offer.json"));
    QVERIFY(test::write_all(offer, manifest(R"("version": "9.9.9", "url": "u", "sha256": "ab")")));
    // The reply points at its own address, so just the client's limit on redirects can end the
    // chain.
    server_->set("/x/loop", redirect_to("/x/loop"));
    server_->set("/x/file", redirect_to("file://" + offer.toUtf8()));
    server_->clear_requests();

    LogWatch watch;
    QVERIFY(!check_for_update(server_->url(path)).has_value());
    const QStringList lines = watch.messages(QStringLiteral("INFO"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("Güncelleme kontrolü başarısız (çevrimdışı olabilir): ")),
             qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    // At most the first request plus the ten redirects allowed, so 11 for the endless row. The row
    // with the local file asks for its path once.
    QVERIFY(server_->count(path) <= 11);
}

void TestUpdater::unreachable_server_gives_no_offer()
{
    // With nothing listening on the port, the connection fails at once, which tests the offline
    // path without depending on the network.
    const quint16 port = test::unused_local_port();
    QVERIFY(port != 0);
    LogWatch watch;
    QVERIFY(!check_for_update(QStringLiteral("http://127.0.0.1:%1/latest.json").arg(port)).has_value());
    const QStringList lines = watch.messages(QStringLiteral("INFO"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("Güncelleme kontrolü başarısız (çevrimdışı olabilir): Failed to connect")),
             qPrintable(lines.first()));
}

void TestUpdater::unresolvable_name_is_answered_not_waited_for()
{
    // ".invalid" never resolves (RFC 6761). The client's text tells a negative answer apart
    // from a look-up that ran into the time-out ("Resolving timed out ...").
    RealNetwork network;
    LogWatch watch;
    QVERIFY(!check_for_update(QStringLiteral("http://nonexistent.invalid/downloads/tarvik/latest.json")).has_value());
    const QStringList lines = watch.messages(QStringLiteral("INFO"));
    QCOMPARE(lines.size(), 1);
    // Compared in full, not by its start, because the exact wording is what separates a negative
    // answer from a time-out.
    QCOMPARE(lines.first(), QStringLiteral("Güncelleme kontrolü başarısız (çevrimdışı olabilir): "
                                           "Could not resolve host: nonexistent.invalid"));
}

void TestUpdater::silent_server_times_out()
{
    LocalHttpServer::Reply reply;
    reply.silent = true;
    server_->set("/s/latest.json", reply);
    LogWatch watch;
    // The third argument limits the whole check to one second, so the test does not sit through
    // the default limit. The server accepts the request but sends no answer.
    QVERIFY(!check_for_update(server_->url("/s/latest.json"), QStringLiteral("1.0.0"), std::chrono::seconds(1))
                 .has_value());
    QCOMPARE(watch.messages(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Güncelleme kontrolü başarısız (çevrimdışı olabilir): "
                                        "Zaman aşımı: sunucunun yanıtı verilen süre içinde tamamlanmadı.")});
}

void TestUpdater::https_certificate_is_verified_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("failure"); // empty: an offer is expected
    QTest::newRow("self-signed, not trusted") << false << "127.0.0.1" << "SSL certificate problem";
    QTest::newRow("trusted") << true << "127.0.0.1" << "";
    // Trust and name are separate checks. The certificate is accepted as an authority here, yet
    // the connection must still fail because it was not made out for "localhost".
    QTest::newRow("trusted, but for another name") << true << "localhost" << "localhost";
}

void TestUpdater::https_certificate_is_verified()
{
    QFETCH(bool, trusted);
    QFETCH(QString, host);
    QFETCH(QString, failure);

    tls_server_->set("/latest.json", ok(manifest(R"("version": "1.0.1", "url": "u", "sha256": "ab")")));
    // A self-signed certificate is its own issuer, so naming the server's certificate file as the
    // authority is enough to make the chain valid. cleanup() takes this back after the row.
    if (trusted)
        http::set_test_ca_file(cert_);
    const QString url = QStringLiteral("https://%1:%2/latest.json").arg(host).arg(tls_server_->port());

    LogWatch watch;
    const std::optional<UpdateInfo> info = check_for_update(url);
    if (failure.isEmpty()) {
        QVERIFY(info.has_value());
        QCOMPARE(info->version, QStringLiteral("1.0.1"));
        return;
    }
    QVERIFY(!info.has_value());
    const QStringList lines = watch.messages(QStringLiteral("INFO"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(failure), qPrintable(lines.first()));
}

// ---------------------------------------------------------------- download

void TestUpdater::download_streams_verified_file()
{
    // 307207 bytes. With chunks of at most 65536 bytes, four hold just 262144, so at least five
    // progress calls must follow, and the odd 7 bytes make the last chunk a partial one.
    const QByteArray body = pattern_bytes(300 * 1024 + 7);
    server_->set("/d/setup.bin", ok(body));
    server_->set("/d/latest", redirect_to("/d/setup.bin"));
    server_->clear_requests();
    const QStringList before = installer_files();

    Progress p;
    LogWatch watch;
    // The expected digest in upper case matches the computed one in lower case.
    const QString path = download_installer(
        server_->url("/d/latest"), sha256_hex(body).toUpper(),
        [&](qint64 downloaded, qint64 total) { p.calls.append({downloaded, total}); },
        [&] {
            ++p.cancel_asks;
            return false;
        });

    const QFileInfo file(path);
    QCOMPARE(file.absolutePath(), tmp_);
    // The length check asks for at least one character between prefix and suffix, so that a name
    // made of nothing but the fixed parts does not pass.
    QVERIFY2(file.fileName().startsWith(QLatin1String("Tarvik_Setup_")) && file.fileName().endsWith(QLatin1String(".exe"))
                 && file.fileName().size() > int(strlen("Tarvik_Setup_.exe")),
             qPrintable(file.fileName()));
    QVERIFY(!before.contains(file.fileName()));
    QCOMPARE(test::read_all(path), body);

    QVERIFY(p.calls.size() >= 5);
    // Asked while the transfer ran, and never taken for a stop.
    QVERIFY(p.cancel_asks > 0);
    qint64 previous = 0;
    // The count must grow with each call, by no more than 65536 bytes, against an unchanged total.
    // A repeated or empty report would fail the strict comparison.
    for (const auto &[downloaded, total] : p.calls) {
        QCOMPARE(total, qint64(body.size()));
        QVERIFY(downloaded > previous);
        QVERIFY(downloaded - previous <= 65536);
        previous = downloaded;
    }
    // The last report has to reach the full size; otherwise a progress display would stop short of
    // the end although the file is complete.
    QCOMPARE(previous, qint64(body.size()));

    const QList<LocalHttpServer::Seen> seen = server_->requests();
    QCOMPARE(seen.size(), 2);
    // The second request is the one that fetches the file after the redirect. The no-cache header
    // belongs to the manifest check, so a cache may serve the installer.
    QVERIFY(!seen.at(1).has_header("cache-control"));
    QCOMPARE(watch.messages(QStringLiteral("INFO")),
             QStringList{QStringLiteral("Kurulum indirildi: %1 (%2 bayt)").arg(path).arg(body.size())});
    // The caller owns a successfully downloaded file: download_installer leaves it in place, so
    // the test has to remove it.
    QFile::remove(path);
}

void TestUpdater::download_without_length_reports_total_zero()
{
    const QByteArray body = pattern_bytes(150 * 1024);
    LocalHttpServer::Reply reply = ok(body);
    // Without a Content-Length the size is unknown in advance. A total of 0 is how the progress
    // callback learns this, so its users must not divide by the total unchecked.
    reply.send_length = false;
    server_->set("/d/nolength.bin", reply);

    QList<qint64> totals;
    qint64 last = 0;
    const QString path = download_installer(server_->url("/d/nolength.bin"), sha256_hex(body), [&](qint64 d, qint64 t) {
        totals.append(t);
        last = d;
    });
    // Needed before the next comparison, which builds a list of as many zeros as there were calls:
    // two empty lists would be equal and prove nothing.
    QVERIFY(!totals.isEmpty());
    QCOMPARE(totals, QList<qint64>(totals.size(), 0));
    QCOMPARE(last, qint64(body.size()));
    QCOMPARE(test::read_all(path), body);
    QFile::remove(path);
}

void TestUpdater::download_longer_than_announced_counts_past_total()
{
    // Chunked transfer encoding wins over the announced length, so every byte arrives.
    const QByteArray body = pattern_bytes(5000);
    LocalHttpServer::Reply reply = ok(body);
    reply.chunked = true;
    reply.content_length = "1000";
    server_->set("/d/more.bin", reply);

    QList<std::pair<qint64, qint64>> calls;
    const QString path = download_installer(server_->url("/d/more.bin"), sha256_hex(body),
                                            [&](qint64 d, qint64 t) { calls.append({d, t}); });
    QVERIFY(!calls.isEmpty());
    for (const auto &call : calls)
        QCOMPARE(call.second, qint64(1000));
    // Ends at 5000 of an announced 1000, so the first number can pass the second. Code that turns
    // the pair into a percentage has to allow for more than 100.
    QCOMPARE(calls.last().first, qint64(5000));
    QCOMPARE(test::read_all(path), body);
    QFile::remove(path);
}

void TestUpdater::download_failures_leave_no_file_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("content_length");
    QTest::addColumn<QString>("error");
    QTest::newRow("404") << 404 << QByteArray() << "The requested URL returned error: 404";
    QTest::newRow("length not a number") << 200 << QByteArray("12abc")
                                         << "Sunucunun bildirdiği uzunluk geçersiz (Content-Length: 12abc).";
    // Refused by the HTTP client itself, before the body.
    QTest::newRow("negative length") << 200 << QByteArray("-5") << "Invalid Content-Length: value";
}

void TestUpdater::download_failures_leave_no_file()
{
    QFETCH(int, status);
    QFETCH(QByteArray, content_length);
    QFETCH(QString, error);

    LocalHttpServer::Reply reply = ok(pattern_bytes(20000));
    reply.status = status;
    reply.content_length = content_length;
    server_->set("/d/bad.bin", reply);
    const QStringList before = installer_files();

    int progress_calls = 0;
    LogWatch watch;
    try {
        // The digest is not that of the body, but it must not matter: had the transfer got as far
        // as the comparison, the error would be the mismatch text and not the one in the row. The
        // progress count of 0 below likewise shows that the failure came before any chunk was
        // reported.
        download_installer(server_->url("/d/bad.bin"), QStringLiteral("ab"), [&](qint64, qint64) { ++progress_calls; });
        QFAIL("the download succeeded");
    } catch (const Error &e) {
        QCOMPARE(e.message(), error);
    }
    QCOMPARE(progress_calls, 0);
    QCOMPARE(installer_files(), before);
    const QStringList warnings = watch.messages(QStringLiteral("WARNING"));
    QCOMPARE(warnings.size(), 1);
    // The log line carries the address in front and the same reason as the thrown Error at the
    // end, so both ends are checked separately.
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Kurulum indirilemedi (%1): ").arg(server_->url("/d/bad.bin"))),
             qPrintable(warnings.first()));
    QVERIFY2(warnings.first().endsWith(error), qPrintable(warnings.first()));
    QCOMPARE(watch.updater_lines(), 1);
}

void TestUpdater::digest_mismatch_deletes_file()
{
    const QByteArray body = pattern_bytes(70000);
    server_->set("/d/tampered.bin", ok(body));
    const QStringList before = installer_files();
    const QString expected = QString(64, QLatin1Char('0'));

    LogWatch watch;
    try {
        // The transfer itself succeeds here, so the file is complete on disk when the digests are
        // compared. The check has to delete it before throwing, or a file that failed verification
        // would stay behind.
        download_installer(server_->url("/d/tampered.bin"), expected);
        QFAIL("a file with the wrong digest was accepted");
    } catch (const Error &e) {
        // Both digests appear in the message, the expected one as it was passed in and the
        // computed one as lower-case hex, so that a user can report them.
        QCOMPARE(e.message(), QStringLiteral("İndirilen dosya bütünlüğü doğrulanamadı (SHA-256 uyuşmadı).\n"
                                             "Beklenen: %1\nGelen: %2")
                                  .arg(expected, sha256_hex(body)));
    }
    QCOMPARE(installer_files(), before);
    QCOMPARE(watch.messages(QStringLiteral("WARNING")),
             QStringList{QStringLiteral("İndirilen kurulumun SHA-256 özeti uyuşmadı, dosya silindi (beklenen=%1, gelen=%2).")
                             .arg(expected, sha256_hex(body))});
    QCOMPARE(watch.updater_lines(), 1);
}

void TestUpdater::cancel_deletes_the_partial_file()
{
    // 409600 bytes, well beyond two chunks of at most 65536 each (131072), so the transfer is
    // still unfinished when the cancel is asked for.
    const QByteArray body = pattern_bytes(400 * 1024);
    server_->set("/d/big.bin", ok(body));
    const QStringList before = installer_files();

    Progress p;
    LogWatch watch;
    try {
        download_installer(
            server_->url("/d/big.bin"), sha256_hex(body),
            [&](qint64 downloaded, qint64 total) { p.calls.append({downloaded, total}); },
            // Asked for once two chunks were written.
            [&] { return p.calls.size() >= 2; });
        QFAIL("the download was not cancelled");
    } catch (const http::Cancelled &e) {
        QCOMPARE(e.message(), QStringLiteral("İndirme iptal edildi."));
    }
    // Exactly two: the cancel must be noticed before a third chunk is reported. One more call
    // would mean that data was still being written after the request to stop.
    QCOMPARE(p.calls.size(), 2);
    QVERIFY(p.calls.last().first < body.size());
    QCOMPARE(installer_files(), before);
    // A cancel is the user's wish, not a failure.
    QCOMPARE(watch.messages(QStringLiteral("WARNING")), QStringList{});
    // With no warnings, the single line must be at another level: a cancel is logged once, but not
    // as a failure.
    QCOMPARE(watch.updater_lines(), 1);
}

void TestUpdater::stalled_download_is_cancelled_at_once()
{
    // Some bytes, then nothing: libcurl hands over no chunk that could carry the cancel.
    LocalHttpServer::Reply reply = ok(pattern_bytes(300 * 1024));
    // The server sends 1000 bytes and then holds the connection open, so the transfer neither ends
    // nor fails by itself while the test waits.
    reply.hold_after = 1000;
    server_->set("/d/stalled.bin", reply);
    const QStringList before = installer_files();

    // Written by the canceller thread and read by the download's callback on the test's thread,
    // hence atomic. The clock is started before the thread and just read afterwards, so both
    // threads can use it to take comparable times.
    std::atomic<bool> cancel{false};
    QElapsedTimer since_cancel;
    std::atomic<qint64> cancelled_at{-1};
    QElapsedTimer clock;
    clock.start();
    std::thread canceller([&] {
        // Well after the first bytes, so that the transfer is waiting on a silent server.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // The time is stored before the flag is raised. In the other order the download could end
        // before cancelled_at was set, and the duration below would be taken from the initial -1.
        cancelled_at = clock.elapsed();
        cancel = true;
    });
    qint64 ended_at = -1;
    try {
        // No progress callback is given; the cancel callback has to be polled although no data
        // arrives, since nothing else would wake the transfer.
        download_installer(server_->url("/d/stalled.bin"), QString(), {}, [&] { return cancel.load(); });
        QFAIL("the download was not cancelled");
    } catch (const http::Cancelled &) {
        ended_at = clock.elapsed();
    }
    canceller.join();
    // Lets the server give up the reply it is still holding, so that it is free for whatever runs
    // next.
    server_->release();
    QVERIFY(cancelled_at >= 0);
    const qint64 took = ended_at - cancelled_at;
    qInfo("stalled download ended %lld ms after the cancel", took);
    // The program's goal is well under a second; CI machines are busy.
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    QCOMPARE(installer_files(), before);
}

// ---------------------------------------------------------------- launch

void TestUpdater::missing_installer_fails_with_its_path()
{
    // The file is not created here, so there is nothing to start. The Error carries the bare path
    // with no text around it.
    const QString path = QDir(tmp_).filePath(QStringLiteral("Tarvik_Setup_removed.exe"));
    LogWatch watch;
    try {
        run_installer_and_exit(path);
    } catch (const Error &e) {
        QCOMPARE(e.message(), path);
    }
    // Had it started anything, this process would be gone; the suite's pass pattern
    // ("Totals: ..., 0 failed") would then be missing and CTest would report it.
    QCOMPARE(watch.updater_lines(), 0);
}

void TestUpdater::installer_starts_detached_and_program_ends_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("interactive, as the dialog starts it") << false << QStringList();
    QTest::newRow("silent") << true
                            << QStringList{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                                           "/RESTARTAPPLICATIONS"};
}

void TestUpdater::installer_starts_detached_and_program_ends()
{
    QFETCH(bool, silent);
    QFETCH(QStringList, switches);

    // A folder per row: the "go" and "marker" files of the first row would otherwise let the
    // second installer run at once and make its marker appear to be there already.
    const QString dir = QDir(test::TestEnvironment::instance()->root())
                            .filePath(silent ? QStringLiteral("launch_silent") : QStringLiteral("launch_interactive"));
    QVERIFY(QDir().mkpath(dir));
    const QString installer = dir + QStringLiteral("/Tarvik Setup.exe"); // a blank in the path on purpose
    const QString marker = dir + QStringLiteral("/marker");
    const QString go = dir + QStringLiteral("/go");
    const QString probe = dir + QStringLiteral("/inherit_probe");

    // The installer waits for "go", so that the program is seen to end while it still runs,
    // then writes down its arguments and the targets of its open descriptors.
    const QByteArray script = "#!/bin/sh\n"
                              "dir=$(dirname \"$0\")\n"
                              "i=0\n"
                              "while [ ! -e \"$dir/go\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                              "{\n"
                              "  for a in \"$@\"; do echo \"arg:$a\"; done\n"
                              "  for f in /proc/$$/fd/*; do echo \"fd:$(readlink \"$f\")\"; done\n"
                              "} > \"$dir/marker.part\"\n"
                              "mv \"$dir/marker.part\" \"$dir/marker\"\n";
    QVERIFY(test::write_all(installer, script));
    // The execute bit is needed because the script is started directly as a program, through its
    // #! line.
    QVERIFY(QFile::setPermissions(installer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child keeps its log under APPDATA, so each row gets a fresh log that contains nothing
    // but this launch.
    env.insert(QStringLiteral("APPDATA"), dir + QStringLiteral("/appdata"));
    child.setProcessEnvironment(env);
    // Files, not pipes: the installer inherits the standard outputs and outlives the child.
    child.setStandardOutputFile(dir + QStringLiteral("/child.out"));
    child.setStandardErrorFile(dir + QStringLiteral("/child.err"));
    // The child makes the launch call in its own process, which the call then ends; made here, it
    // would end the test run. The probe path is passed along so that the descriptor check below
    // can look for that file by name.
    child.start(QStringLiteral(INSTALLER_LAUNCH_CHILD_PATH),
                {installer, silent ? QStringLiteral("silent") : QStringLiteral("interactive"), probe});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, test::read_all(dir + QStringLiteral("/child.err")).constData());
    // "go" has not been written yet, so a marker at this point would mean that the installer ran
    // to its end before the program did.
    QVERIFY2(!QFileInfo::exists(marker), "the program waited for the installer");

    const QString log = QString::fromUtf8(test::read_all(dir + QStringLiteral("/appdata/Tarvik/logs/tarvik.log")));
    // The log shows the command as a list with each argument in single quotes, so the blank in the
    // installer's path stays visible as part of one argument.
    QStringList quoted{QLatin1Char('\'') + installer + QLatin1Char('\'')};
    for (const QString &s : switches)
        quoted << QLatin1Char('\'') + s + QLatin1Char('\'');
    const QString starting = QStringLiteral("[INFO] tarvik.updater: Kurulum başlatılıyor: [%1]").arg(quoted.join(", "));
    const QString closing = QStringLiteral("[INFO] tarvik.updater: Güncelleme için uygulama kapatılıyor.");
    QVERIFY2(log.contains(starting), qPrintable(log));
    // If the closing line is missing, indexOf gives -1, which cannot be greater than the position
    // of the line already found, so this checks presence as well as order.
    QVERIFY2(log.indexOf(closing) > log.indexOf(starting), qPrintable(log));

    QVERIFY(test::write_all(go, "go"));
    // 15 s is longer than the script's own wait of about 10 s, so even a script that missed "go"
    // would have written its marker by then.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 15000);
    const QStringList seen = QString::fromLocal8Bit(test::read_all(marker)).split('\n', Qt::SkipEmptyParts);
    QStringList args;
    QStringList descriptors;
    for (const QString &line : seen) {
        if (line.startsWith(QLatin1String("arg:")))
            args << line.mid(4);
        else if (line.startsWith(QLatin1String("fd:")))
            descriptors << line.mid(3);
    }
    QCOMPARE(args, switches);
    // A guard against an empty result: without the three standard descriptors in the list, the
    // loop below would have little or nothing to check and pass regardless.
    QVERIFY2(descriptors.size() >= 3, qPrintable(seen.join('\n')));
    for (const QString &target : descriptors) {
        // A descriptor inherited by the installer would keep the file open after the program has
        // ended. On Windows an open file can block its replacement, which is the installer's very
        // job.
        QVERIFY2(!target.endsWith(QLatin1String("inherit_probe")), qPrintable(seen.join('\n')));
        QVERIFY2(!target.endsWith(QLatin1String("tarvik.log")), qPrintable(seen.join('\n')));
    }
}

void TestUpdater::windows_command_line_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    // Backslashes that do not stand before a quote are left as they are, and an argument without
    // blanks or quotes gets no quotes around it.
    QTest::newRow("plain") << QStringList{"C:\\Temp\\Tarvik_Setup_1.exe", "/SILENT"}
                           << "C:\\Temp\\Tarvik_Setup_1.exe /SILENT";
    QTest::newRow("blank in the path") << QStringList{"C:\\Users\\Ali Veli\\AppData\\Local\\Temp\\Tarvik_Setup_1.exe"}
                                       << "\"C:\\Users\\Ali Veli\\AppData\\Local\\Temp\\Tarvik_Setup_1.exe\"";
    // An empty argument must be written as a pair of quotes; otherwise it would vanish from the
    // line and the arguments after it would move up by one.
    QTest::newRow("empty argument") << QStringList{"a", ""} << "a \"\"";
    QTest::newRow("quote inside") << QStringList{"say \"hi\""} << "\"say \\\"hi\\\"\"";
    // The two backslashes before the quote are doubled to four, and a fifth escapes the quote
    // itself. With fewer, the receiving program would take the quote as the end of the argument.
    QTest::newRow("backslashes before a quote") << QStringList{"a\\\\\"b"} << "\"a\\\\\\\\\\\"b\"";
    // The final backslash is doubled because a closing quote follows it. A single one would escape
    // that quote, and the argument would run on into the next.
    QTest::newRow("trailing backslash, quoted") << QStringList{"C:\\My Dir\\"} << "\"C:\\My Dir\\\\\"";
}

void TestUpdater::windows_command_line()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QCOMPARE(detail::windows_command_line(arguments), line);
}

// The class with Q_OBJECT is defined in a source file, not a header, so the code generated by moc
// has to be included here, after the definition it refers to.
TARVIK_TEST_MAIN(TestUpdater)
#include "test_updater.moc"

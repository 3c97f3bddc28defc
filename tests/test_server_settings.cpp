// Where the store is: the server's fields become a libpq connection text that says exactly
// what they say (no field can slip in a setting of its own), and the choice survives in
// the user's settings without a password ever being written there.

#include "store/engine/postgres.h"
#include "store/server_settings.h"
#include "tests/test_support.h"

#include <QSettings>
#include <QTemporaryDir>

#include <map>

using namespace tarvik;

// Qt Test calls the private slots in turn; one whose name ends in _data fills the rows for the
// slot of the same name, which then runs once per row.
class TestServerSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connection_text_says_what_the_fields_say_data();
    void connection_text_says_what_the_fields_say();
    void problems_data();
    void problems();
    void choice_survives_in_the_settings();
    void unusable_saved_server_opens_the_file();
};

// In libpq's keyword=value text a space ends a bare value, a single quote opens or closes a quoted
// one, and a backslash escapes the next character. The rows put these characters into the fields,
// where they must stay part of the value.
void TestServerSettings::connection_text_says_what_the_fields_say_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::newRow("plain") << "depo.local" << "tarvik" << "kasa1";
    QTest::newRow("no user: libpq's default") << "192.168.1.20" << "tarvik" << "";
    QTest::newRow("a setting after a space") << "depo sslmode=disable" << "tarvik" << "kasa";
    QTest::newRow("a password after a space") << "depo" << "tarvik password=gizli" << "kasa";
    // Put between quotes unescaped, this name would read dbname='tarvik' password='gizli', two
    // settings instead of one.
    QTest::newRow("a quote that would end the value") << "depo" << "tarvik' password='gizli" << "kasa";
    // The database is c:, two backslashes, yol and one more backslash. Left unescaped, the last
    // one would swallow the closing quote of the value.
    QTest::newRow("backslashes") << "depo" << "c:\\\\yol\\" << "ka\\'sa";
    QTest::newRow("Turkish letters") << "depo" << "stok_İĞÜŞÖÇ" << "çağrı";
    QTest::newRow("equals and quotes") << "depo" << "a=b \"c\"" << "x=y";
}

void TestServerSettings::connection_text_says_what_the_fields_say()
{
    QFETCH(QString, host);
    QFETCH(QString, database);
    QFETCH(QString, user);
    ServerSettings s;
    s.host = host;
    s.port = 6543;
    s.database = database;
    s.user = user;
    s.tls_mode = QStringLiteral("verify-full");
    // A map, since the order of the settings does not matter; a keyword given twice would keep the
    // later value.
    std::map<QString, QString> read;
    for (const auto &[keyword, value] : pg::connection_settings(s.conninfo()))
        read[keyword] = value;
    // The whole map is compared, so a setting too many, such as a password split off from a field,
    // fails just as a missing one does.
    std::map<QString, QString> expected = {{QStringLiteral("host"), host},
                                           {QStringLiteral("port"), QStringLiteral("6543")},
                                           {QStringLiteral("dbname"), database},
                                           {QStringLiteral("sslmode"), QStringLiteral("verify-full")}};
    // With no user the keyword must be absent, not present with an empty value.
    if (!user.isEmpty())
        expected[QStringLiteral("user")] = user;
    QCOMPARE(read, expected);
}

void TestServerSettings::problems_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("tls");
    // The enum travels as an int, because the type of a row's value must match its column's type.
    QTest::addColumn<int>("problem");
    using P = ServerSettings::Problem;
    QTest::newRow("fine") << "depo" << 5432 << "tarvik" << "prefer" << int(P::None);
    // A host of spaces alone counts as no host.
    QTest::newRow("no host") << "  " << 5432 << "tarvik" << "prefer" << int(P::NoHost);
    QTest::newRow("port 0") << "depo" << 0 << "tarvik" << "prefer" << int(P::BadPort);
    // One above 65535, the highest TCP port.
    QTest::newRow("port too high") << "depo" << 65536 << "tarvik" << "prefer" << int(P::BadPort);
    QTest::newRow("no database") << "depo" << 5432 << "" << "prefer" << int(P::NoDatabase);
    QTest::newRow("unknown TLS mode") << "depo" << 5432 << "tarvik" << "sometimes" << int(P::BadTlsMode);
}

void TestServerSettings::problems()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, tls);
    QFETCH(int, problem);
    ServerSettings s;
    s.host = host;
    s.port = port;
    s.database = database;
    s.tls_mode = tls;
    QCOMPARE(int(s.problem()), problem);
}

void TestServerSettings::choice_survives_in_the_settings()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ayarlar.ini"));
    {
        // This object ends with the inner block, and its destructor writes pending changes out
        // before the file is opened again below.
        QSettings settings(file, QSettings::IniFormat);
        QCOMPARE(StoreLocation::load(settings).kind, StoreLocation::Kind::LocalFile); // nothing saved yet
        StoreLocation location;
        location.kind = StoreLocation::Kind::Server;
        location.server.host = QStringLiteral("depo.local");
        location.server.port = 5433;
        location.server.database = QStringLiteral("stok");
        location.server.user = QStringLiteral("kasa1");
        location.server.tls_mode = QStringLiteral("require");
        location.save(settings);
    }
    QSettings settings(file, QSettings::IniFormat);
    const StoreLocation back = StoreLocation::load(settings);
    QCOMPARE(back.kind, StoreLocation::Kind::Server);
    QCOMPARE(back.server.host, QStringLiteral("depo.local"));
    QCOMPARE(back.server.port, 5433);
    QCOMPARE(back.server.database, QStringLiteral("stok"));
    QCOMPARE(back.server.user, QStringLiteral("kasa1"));
    QCOMPARE(back.server.tls_mode, QStringLiteral("require"));
    // Goes by the key names, in any letter case: a key such as connection/Password would fail, and
    // its name is printed.
    for (const QString &key : settings.allKeys())
        QVERIFY2(!key.contains(QLatin1String("pass"), Qt::CaseInsensitive), qPrintable(key));
}

void TestServerSettings::unusable_saved_server_opens_the_file()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("ayarlar.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("connection/kind"), QStringLiteral("server"));
    settings.setValue(QStringLiteral("connection/host"), QStringLiteral("depo"));
    // No number can be read from these words, so the saved kind, server, cannot be followed.
    settings.setValue(QStringLiteral("connection/port"), QStringLiteral("beş bin"));
    const StoreLocation location = StoreLocation::load(settings);
    // The fall-back concerns the kind; load() must still fill in the host that it could read.
    QCOMPARE(location.kind, StoreLocation::Kind::LocalFile);
    QCOMPARE(location.server.host, QStringLiteral("depo")); // kept for the form to show
}

TARVIK_TEST_MAIN(TestServerSettings)
#include "test_server_settings.moc"

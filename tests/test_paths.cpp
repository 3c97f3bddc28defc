/*
 * Checks where the program puts its data and where it looks for its resources. The data tests
 * steer user_data_dir() and the functions built on it through the APPDATA variable, then look at
 * both the returned path and what was created on disk. The resource tests lay out small folder
 * trees and compare what resource_path() and resource_dir_for() make of them. APPDATA and the base
 * folder override belong to the whole process, so init() sets both again before each run. Paths
 * are compared with forward slashes, since the functions may return native separators.
 */
#include "base/config.h"
#include "base/errors.h"
#include "base/paths.h"
#include "tests/file_modes.h"
#include "tests/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tarvik;

class TestPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void user_data_dir_follows_appdata_data();
    void user_data_dir_follows_appdata();
    void user_path_creates_only_the_data_folder();
    void uncreatable_data_folder_throws();
    void folders_made_here_are_owner_only_data();
    void folders_made_here_are_owner_only();
    void resource_path_resolves_data();
    void resource_path_resolves();
    void resource_dir_for_layout_data();
    void resource_dir_for_layout();
    void manifest_url_has_the_fixed_path();

private:
    // The data root that init() puts into APPDATA; user_path_creates_only_the_data_folder() builds
    // its expected paths on it.
    QString appdata_;
};

// Qt Test calls this before each test function and each data row. Without it a row that unsets
// APPDATA or points it at a regular file would spoil the tests after it.
void TestPaths::init()
{
    appdata_ = test::TestEnvironment::instance()->appdata();
    qputenv("APPDATA", appdata_.toLocal8Bit());
    // Clears what resource_path_resolves() may have left behind.
    set_base_dir_override({});
}

void TestPaths::user_data_dir_follows_appdata_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected_relative_to_home");
    QTest::newRow("unset") << false << QString() << "AppData/Roaming/Tarvik";
    QTest::newRow("empty") << true << QString() << "AppData/Roaming/Tarvik";
    // No expected path here: the test works it out from the custom folder, which is known only at
    // run time.
    QTest::newRow("set") << true << "custom/appdata" << QString();
}

void TestPaths::user_data_dir_follows_appdata()
{
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QString, expected_relative_to_home);

    const QString home = QDir::homePath();
    QString expected;
    if (!set) {
        qunsetenv("APPDATA");
    } else if (value.isEmpty()) {
        // Set but empty differs from unset: code that asks only whether the variable exists would
        // take "" for the folder.
        qputenv("APPDATA", QByteArray());
    } else {
        // This folder is not made beforehand, so user_data_dir() has to create the missing levels
        // itself.
        const QString custom = QDir(test::TestEnvironment::instance()->root()).filePath(value);
        qputenv("APPDATA", custom.toLocal8Bit());
        expected = QDir(custom).filePath(QStringLiteral("Tarvik"));
    }
    if (expected.isEmpty())
        expected = QDir(home).filePath(expected_relative_to_home);

    // Must come before the first call below, because user_data_dir() creates folders and the
    // fallback rows lie under the home folder.
    QVERIFY2(home.startsWith(test::TestEnvironment::instance()->root()), "tests must not use the real home");
    const QString dir = user_data_dir();
    QCOMPARE(QDir::cleanPath(QDir::fromNativeSeparators(dir)), QDir::cleanPath(expected));
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(QDir::cleanPath(QDir::fromNativeSeparators(logs_dir())), QDir::cleanPath(expected + "/logs"));
    QCOMPARE(QDir::cleanPath(QDir::fromNativeSeparators(database_path())),
             QDir::cleanPath(expected + "/stok_takip.db"));
}

void TestPaths::user_path_creates_only_the_data_folder()
{
    // The path is only put together: the data folder itself appears, but "a" does not, and a
    // caller that wants to write there has to make it.
    const QString path = user_path(QStringList{QStringLiteral("a"), QStringLiteral("b.txt")});
    QCOMPARE(QDir::fromNativeSeparators(path), appdata_ + "/Tarvik/a/b.txt");
    QVERIFY(QFileInfo(appdata_ + "/Tarvik").isDir());
    QVERIFY(!QFileInfo::exists(appdata_ + "/Tarvik/a"));
}

void TestPaths::uncreatable_data_folder_throws()
{
    // A regular file where a folder should be: creation fails even for root.
    const QString blocker = QDir(test::TestEnvironment::instance()->root()).filePath("blocker");
    QVERIFY(test::write_all(blocker, "not a folder"));
    qputenv("APPDATA", blocker.toLocal8Bit());
    // The database and log paths lie inside the data folder, so the same failure has to come out
    // of all three functions.
    QVERIFY_THROWS_EXCEPTION(Error, user_data_dir());
    QVERIFY_THROWS_EXCEPTION(Error, database_path());
    QVERIFY_THROWS_EXCEPTION(Error, logs_dir());
    // The file in the way must not be removed or overwritten to make room.
    QCOMPARE(test::read_all(blocker), QByteArray("not a folder"));
}

void TestPaths::folders_made_here_are_owner_only_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("022") << 0022;
    QTest::newRow("002") << 0002;
    // The telling case: with no bits masked, a folder made with default permissions would be open
    // to everybody.
    QTest::newRow("000") << 0000;
}

void TestPaths::folders_made_here_are_owner_only()
{
#ifdef Q_OS_WIN
    QSKIP("owner-only modes are set on Linux only");
#else
    QFETCH(int, mask);
    // Has to be in place before any folder is made, as the mask acts at creation.
    const test::ScopedUmask scoped(mask);
    // A folder that is there already, open to others, with two missing levels below it.
    const QString shared = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("shared-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(shared));
    // Set explicitly to 0755, because the mode mkpath() leaves depends on the mask: under 002 it
    // would be 0775.
    QVERIFY(QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther));
    qputenv("APPDATA", (shared + "/a/b").toLocal8Bit());

    // One call has to make four levels: the two missing ones above the data folder, the data
    // folder and the logs folder.
    QCOMPARE(QDir::fromNativeSeparators(logs_dir()), shared + "/a/b/Tarvik/logs");
    for (const char *made : {"/a", "/a/b", "/a/b/Tarvik", "/a/b/Tarvik/logs"})
        QVERIFY2(test::mode_of(shared + made) == 0700,
                 qPrintable(QStringLiteral("%1: %2").arg(made).arg(test::mode_of(shared + made), 0, 8)));
    QCOMPARE(test::mode_of(shared), 0755); // not made here: left as it was
#endif
}

void TestPaths::resource_path_resolves_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected"); // relative to the resource folder, or absolute
    QTest::newRow("plain") << "styles.qss" << "styles.qss";
    QTest::newRow("nested") << "icons/add.png" << "icons/add.png";
    QTest::newRow("dot segments") << "./icons/../styles.qss" << "styles.qss";
    // The file need not exist; the path is worked out all the same.
    QTest::newRow("missing file") << "icons/none.png" << "icons/none.png";
    QTest::newRow("link followed") << "link/add.png" << "icons/add.png";
    // An absolute argument is not placed under the resource folder, only tidied.
    QTest::newRow("absolute") << "/tmp/x/../product.png" << "/tmp/product.png";
}

void TestPaths::resource_path_resolves()
{
    QFETCH(QString, argument);
    QFETCH(QString, expected);

    const QString base = QDir(test::TestEnvironment::instance()->root()).filePath("res");
    QVERIFY(QDir().mkpath(base + "/icons"));
    QVERIFY(test::write_all(base + "/icons/add.png", "png"));
    // The result is not checked because the link may be there already from an earlier row; the
    // rows share this folder.
    QFile::link(base + "/icons", base + "/link");
    set_base_dir_override(base);

    const QString want = QDir::isAbsolutePath(expected) ? expected : base + "/" + expected;
    // The returned path has its links resolved, and the test root may itself be reached through
    // one, so the expected base is replaced by its canonical form. An absolute expectation outside
    // the base is left alone by that.
    const QString canonical_base = QFileInfo(base).canonicalFilePath();
    const QString got = QDir::fromNativeSeparators(resource_path(argument));
    QVERIFY(QDir::isAbsolutePath(got));
    QCOMPARE(got, QString(want).replace(base, canonical_base));
}

void TestPaths::resource_dir_for_layout_data()
{
    QTest::addColumn<QStringList>("files"); // relative to an installation prefix
    QTest::addColumn<QString>("expected");  // relative to the same prefix
    // The rule behind the rows: the share folder is chosen only if it holds styles.qss as a
    // regular file and the executable's folder does not. Otherwise the answer is the executable's
    // folder, even if nothing is in it.
    QTest::newRow("beside the executable") << QStringList{"bin/styles.qss", "bin/icons/add.png"} << "bin";
    QTest::newRow("share folder of the prefix") << QStringList{"share/tarvik/styles.qss"} << "share/tarvik";
    QTest::newRow("both: the executable's folder wins")
        << QStringList{"bin/styles.qss", "share/tarvik/styles.qss"} << "bin";
    QTest::newRow("share folder without style sheet") << QStringList{"share/tarvik/icons/add.png"} << "bin";
    // Writing "styles.qss/x" makes styles.qss a folder, so a check for mere existence would fail
    // this row.
    QTest::newRow("style sheet is a folder") << QStringList{"share/tarvik/styles.qss/x"} << "bin";
    QTest::newRow("other program's share folder") << QStringList{"share/other/styles.qss"} << "bin";
    QTest::newRow("nothing installed") << QStringList{} << "bin";
}

void TestPaths::resource_dir_for_layout()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    // A new prefix for each row, so files of one layout cannot decide the next; it is deleted when
    // the function returns.
    QTemporaryDir prefix(QDir(test::TestEnvironment::instance()->root()).filePath("prefix-XXXXXX"));
    QVERIFY(prefix.isValid());
    QVERIFY(QDir().mkpath(prefix.filePath("bin")));
    for (const QString &file : files)
        QVERIFY(test::write_all(prefix.filePath(file), "x"));

    const QString got = resource_dir_for(prefix.filePath("bin"));
    QCOMPARE(QDir::cleanPath(QDir::fromNativeSeparators(got)), QDir::cleanPath(prefix.filePath(expected)));
}

void TestPaths::manifest_url_has_the_fixed_path()
{
    const QString url = AppConfig::defaults().UPDATE_MANIFEST_URL;
    // An empty address is allowed, but one that is set has to end in the fixed path.
    QVERIFY(url.isEmpty() || url.endsWith(QLatin1String("/downloads/tarvik/latest.json")));
    // A doubled slash would come from joining a base address that ends in "/" to the path.
    QVERIFY(!url.contains(QLatin1String("//downloads")));
    QVERIFY(AppConfig::defaults().UPDATE_CHECK_ON_START);
}

TARVIK_TEST_MAIN(TestPaths)
#include "test_paths.moc"

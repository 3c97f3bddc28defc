// Accounts, password hashing, lock-out and the audit log of the store.
//
// Hashes are checked against a PBKDF2 computed here with OpenSSL directly, so a wrong
// iteration count, text encoding or salt handling in the store cannot agree with itself.
// Each derivation costs ~0.15 s: fixtures that need no real password are written with
// SQL into a file that already has accounts, which also keeps the first administrator
// (and its derivation) out of the way.

#include "base/logging.h"
#include "base/paths.h"
#include "store/accounts.h"
#include "store/database.h"
#include "store/engine/postgres.h"
#include "store/engine/postgres_schema.h"
#include "store/permissions.h"
#include "store/sql.h"
#include "tests/engine_test_helpers.h"
#include "tests/pg_test_server.h"
#include "tests/test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tarvik;

namespace tarvik {
// Found by argument-dependent lookup, so it has to stand in the namespace of LockStatus. Qt Test
// frees the text with delete[], which is why it comes from qstrdup and not from a QByteArray that
// dies here.
inline char *toString(const LockStatus &s)
{
    return qstrdup(QStringLiteral("(%1, %2)")
                       .arg(s.locked ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(s.remaining_seconds)
                       .toUtf8()
                       .constData());
}
} // namespace tarvik

namespace {

// The policy tests compare these texts exactly. When a password breaks several rules the expected
// message is that of the first one, in the order length, letter, digit.
const QString LENGTH_MESSAGE = QStringLiteral("Şifre en az 8 karakter olmalıdır.");
const QString LETTER_MESSAGE = QStringLiteral("Şifre en az bir harf içermelidir.");
const QString DIGIT_MESSAGE = QStringLiteral("Şifre en az bir rakam içermelidir.");
// What a temporary password may hold: ASCII letters and digits, less the look-alikes
// (I l 1, O o 0). Nothing that needs a dead or AltGr key on a Turkish Q keyboard.
const QString ALPHABET = [] {
    const QString look_alikes = QStringLiteral("Il1Oo0");
    QString chars;
    // The walk from '0' to 'z' also passes the ASCII punctuation between the three ranges, which
    // the range tests drop. 10 digits and 52 letters less 6 look-alikes leave 56 characters: 8
    // digits and 48 letters.
    for (char c = '0'; c <= 'z'; ++c) {
        const QChar ch = QLatin1Char(c);
        if (((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && !look_alikes.contains(ch))
            chars += ch;
    }
    return chars;
}();
// A salt of 16 bytes written as hex. Upper-case digits do not match, so the tests that use this
// also fix the letter case in which the store writes a salt.
const QRegularExpression LOWER_HEX_32(QStringLiteral("^[0-9a-f]{32}$"));

// A wall-clock time far from zero; the offsets used with it are exact in a double.
constexpr double T0 = 1'700'000'000.0;

// Takes the salt as raw bytes, so callers decode the stored hex first. The result is 32 bytes as
// 64 lower-case hex digits, the form in which the users table holds a salted hash.
QString reference_pbkdf2(const QString &password, const QByteArray &salt)
{
    const QByteArray utf8 = password.toUtf8();
    unsigned char out[32];
    // The password's length is passed in UTF-8 bytes, not in characters: "ş" counts as two.
    // OpenSSL returns 1 on success, and any other value ends the run, since no hash could be
    // compared after that.
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), 200000, EVP_sha256(), int(sizeof out), out) != 1)
        qFatal("PBKDF2 failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

// The form of an account without a salt: one plain SHA-256 of the UTF-8 password.
// legacy_account_is_converted seeds such hashes and expects the store to replace them at a
// successful sign-in.
QString reference_sha256(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// One users row as stored, read around the store.
struct StoredUser {
    // The members stand in the order of the columns stored_user selects, because the struct is
    // filled by position. The nullable columns are optionals, so that a NULL is told apart from 0
    // or an empty text.
    std::int64_t id = 0;
    QString hash;
    std::optional<QString> salt;
    std::optional<std::int64_t> must_change;
    std::optional<QString> role;
    std::optional<std::int64_t> failed;
    std::optional<double> locked_until;
};

// Gives nullopt when no account has exactly this name. Tests that apply -> to the result at once
// do so for accounts they have seeded or seen created; for another name that would be undefined
// behaviour.
std::optional<StoredUser> stored_user(sql::Connection &c, const QString &name)
{
    // Moving a column here means moving the member of StoredUser and the index in the return below
    // with it; nothing else ties the three together.
    sql::Statement stmt(c, "SELECT id, password_hash, password_salt, must_change_pw, role, failed_attempts, locked_until "
                           "FROM users WHERE username = ?1");
    stmt.bind(1, name);
    if (!stmt.step())
        return std::nullopt;
    return StoredUser{stmt.int64(0),          stmt.text(1),          stmt.optional_text(2), stmt.optional_int64(3),
                      stmt.optional_text(4), stmt.optional_int64(5), stmt.optional_real(6)};
}

// Returns -1 when the query gives no row, a value no count(*) can have, so a wrong query does not
// pass for an empty table.
std::int64_t scalar(sql::Connection &c, std::string_view sql_text)
{
    sql::Statement stmt(c, sql_text);
    return stmt.step() ? stmt.int64(0) : -1;
}

// "name|role" for every account in id order; "-" for a NULL role.
QStringList accounts(sql::Connection &c)
{
    // Ordered by id, so expected lists follow the ids given in the seed and not the order of
    // insertion: ids 7 then 3 come back as 3, 7.
    sql::Statement stmt(c, "SELECT username, role FROM users ORDER BY id");
    QStringList rows;
    while (stmt.step())
        rows << stmt.text(0) + QLatin1Char('|') + stmt.optional_text(1).value_or(QStringLiteral("-"));
    return rows;
}

// "user|action|detail" for every audit row in the order of writing; "<null>" for NULL.
QStringList audit_rows(sql::Connection &c)
{
    // Ordered by id and not by time, because several rows can be written within the same second.
    sql::Statement stmt(c, "SELECT username, action, detail FROM audit_log ORDER BY id");
    QStringList rows;
    const auto o = [](const std::optional<QString> &v) { return v.value_or(QStringLiteral("<null>")); };
    while (stmt.step())
        rows << o(stmt.optional_text(0)) + QLatin1Char('|') + stmt.text(1) + QLatin1Char('|') + o(stmt.optional_text(2));
    return rows;
}

// Used for files only; a server schema gets its tables from pg::create_schema. insert_user leaves
// out failed_attempts and locked_until, so both start from the default 0 given here.
constexpr std::string_view USERS_DDL =
    "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
    "password_hash TEXT NOT NULL, password_salt TEXT, must_change_pw INTEGER DEFAULT 0, "
    "role TEXT DEFAULT 'viewer', failed_attempts INTEGER DEFAULT 0, locked_until REAL DEFAULT 0)";

// An account written straight into a file; the hash is whatever the test needs.
struct SeedUser {
    // Seeds are written with designated initialisers, which C++ accepts only in the order of
    // declaration. Reordering these members breaks the calls that name several of them.
    QString name;
    std::optional<QString> role = QStringLiteral("viewer");
    // No password leads to "00": a real digest has 64 hex digits. Accounts with this hash can be
    // listed, promoted or deleted, but not signed in.
    QString hash = QStringLiteral("00");
    std::optional<QString> salt = std::nullopt;
    // An optional, so that needs_password_change can also be tried on a row whose flag is NULL.
    std::optional<std::int64_t> must_change = 0;
    std::optional<std::int64_t> id = std::nullopt;
};

// Both statements use the numbers ?2 to ?6 for the same values, so the binds below serve either of
// them and only ?1 depends on whether an id was given.
void insert_user(sql::Connection &c, const SeedUser &u)
{
    // Without an id the engine gives one: a server's identity column takes no NULL.
    sql::Statement stmt(c, u.id ? "INSERT INTO users (id, username, password_hash, password_salt, must_change_pw, role) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                                : "INSERT INTO users (username, password_hash, password_salt, must_change_pw, role) "
                                  "VALUES (?2, ?3, ?4, ?5, ?6)");
    if (u.id)
        stmt.bind(1, *u.id);
    stmt.bind(2, u.name).bind(3, u.hash).bind(4, u.salt).bind(5, u.must_change).bind(6, u.role);
    stmt.run();
}

// A database file that already has these accounts (and the full users table).
void seed_file(const QString &path, const std::vector<SeedUser> &users)
{
    // The connection closes at the end of this function, so the file is complete and unlocked
    // before the store opens it.
    sql::Connection c(path);
    c.exec(USERS_DDL);
    for (const SeedUser &u : users)
        insert_user(c, u);
}

// The same on the server: a new schema of its own with the program's tables and these
// accounts. Returns its connection text.
QString seed_server(const std::vector<SeedUser> &users)
{
    // One schema per call, so the accounts of one test cannot be seen by another although all of
    // them share a server.
    const QString conninfo = test::fresh_server_schema();
    sql::Connection c(std::make_unique<pg::Connection>(conninfo));
    pg::create_schema(*c.server());
    for (const SeedUser &u : users)
        insert_user(c, u);
    // Accounts added later get ids past the seeded ones, as they would in a file.
    c.exec("SELECT setval(pg_get_serial_sequence('users', 'id'), (SELECT max(id) FROM users))");
    // The schema stays after this connection closes. Whoever opens the returned text later finds
    // these accounts, which is what lets a test close its store and open it again.
    return conninfo;
}

// The file's whole content for a given password: UTF-8 without a byte order mark, and CRLF line
// ends on every platform. The caller passes the password already encoded.
QByteArray expected_credentials(const QByteArray &password)
{
    QByteArray bytes;
    bytes += "Tarvik - \xC4\xB0lk Giri\xC5\x9F Bilgileri\r\n";                           // İlk Giriş
    bytes += QByteArray(32, '=') + "\r\n";
    // The literal is split before the "c" because a hex escape takes as many hex digits as follow:
    // "\xB1c" would be read as one escape that is too large for a char.
    bytes += "Kullan\xC4\xB1" "c\xC4\xB1 ad\xC4\xB1 : zelvoran\r\n";                        // Kullanıcı adı
    bytes += "Ge\xC3\xA7i" "ci \xC5\x9Fifre  : " + password + "\r\n";                       // Geçici şifre
    bytes += "\r\n";
    bytes += "\xC3\x96NEML\xC4\xB0: \xC4\xB0lk giri\xC5\x9Ften sonra \xC5\x9F" "ifrenizi "
             "de\xC4\x9Fi\xC5\x9Ftirmeniz istenecektir.\r\n";                                // ÖNEMLİ ...
    bytes += "G\xC3\xBCvenlik i\xC3\xA7in bu dosyay\xC4\xB1 not ald\xC4\xB1ktan sonra silin.\r\n";
    return bytes;
}

// The temporary password as the credentials file gives it (its fourth line).
QString credentials_password(const QString &file)
{
    // Splitting at '\n' leaves the '\r' of each CRLF at the end of its line. A missing or short
    // file gives fewer than four lines and so an empty password, which callers have to check for.
    const QList<QByteArray> lines = test::read_all(file).split('\n');
    if (lines.size() < 4)
        return {};
    // The label is the same as in expected_credentials, with two spaces before the colon. If one
    // of them changes the other must follow, or this returns an empty text for a good file.
    const QByteArray prefix = "Ge\xC3\xA7i" "ci \xC5\x9Fifre  : ";
    QByteArray line = lines[3];
    if (!line.startsWith(prefix) || !line.endsWith('\r'))
        return {};
    // Takes off the '\r' checked above; left on, it would become part of the password and no
    // sign-in with it could succeed.
    line.chop(1);
    return QString::fromUtf8(line.mid(prefix.size()));
}

} // namespace

// Qt Test runs the private slots in their order of declaration, a slot "x_data" supplying the rows
// for "x". initTestCase runs once before all tests wherever it is declared, and init before each
// test and each data row, so every row starts with its own folder and store.
class TestAccounts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roles_and_their_rights_data();
    void roles_and_their_rights();
    void initTestCase();
    void init();

    void password_policy_data();
    void password_policy();
    void generated_password_shape_data();
    void generated_password_shape();
    void generated_password_is_uniform();

    void first_administrator();
    void credentials_file_bytes_and_mode();
    void credentials_file_replaces_an_older_one();
    void unwritable_credentials_file_keeps_the_account();
    void reopening_adds_no_account_and_no_file();
    void ensure_admin_data();
    void ensure_admin();
    void demoted_administrator_is_restored_on_next_opening();

    void add_user_data();
    void add_user();
    void delete_user_keeps_the_last_administrator();
    void set_user_role_keeps_the_last_administrator_data();
    void set_user_role_keeps_the_last_administrator();
    void racing_connection_leaves_one_administrator_data();
    void racing_connection_leaves_one_administrator();
    void verify_user_data();
    void verify_user();
    void legacy_account_is_converted_data();
    void legacy_account_is_converted();
    void bad_hex_salt_never_verifies_data();
    void bad_hex_salt_never_verifies();
    void change_password();
    void credentials_file_goes_once_its_account_has_a_new_password();
    void set_password_admin_data();
    void set_password_admin();
    void set_user_role_data();
    void set_user_role();
    void get_user_role_data();
    void get_user_role();
    void needs_password_change_data();
    void needs_password_change();
    void usernames_in_byte_order();

    void lockout_state_machine();
    void remaining_seconds_are_truncated_data();
    void remaining_seconds_are_truncated();
    void verification_ignores_the_lock();
    void null_counters_count_as_zero();
    void unknown_names_never_lock();
    void success_resets_only_that_account();

    void audit_rows_and_recent_audit();
    void unwritable_audit_log_never_fails_the_caller();
    void no_password_reaches_log_or_audit();

private:
    // A fresh folder for each test or data row, set by init. The log file below is the opposite:
    // one for the whole run, so tests count or compare its text before and after their own steps.
    QString dir_;
    QString log_file_;
    QString path(const QString &name) const { return QDir(dir_).filePath(name); }
    QString db_path() const { return path(QStringLiteral("stok_takip.db")); }
    // Beside the file; a server's is written where this PC's file would be.
    QString credentials_path() const
    {
        // A server store has no file to lie beside, so all server tests share this one path. init
        // therefore has to clear it before each test.
        if (test::on_server())
            return QFileInfo(database_path()).absoluteDir().filePath(QLatin1String(CREDENTIALS_FILE_NAME));
        return path(QLatin1String(CREDENTIALS_FILE_NAME));
    }
    QString log_text() const { return QString::fromUtf8(test::read_all(log_file_)); }
    // This test's store already holding these accounts (and the full users table).
    void seed(const std::vector<SeedUser> &users)
    {
        // Call it at most once, before open_store: on a file the table would already exist, and on
        // a server a store opened earlier would be left on another schema.
        if (test::on_server())
            conninfo_ = seed_server(users);
        else
            seed_file(db_path(), users);
    }
    // Opens this test's store: a new one at the first call unless seeded, the same
    // data again at every later call.
    std::unique_ptr<Database> open_store()
    {
        // The path is the same for the whole test, so a second call opens the data the first one
        // left. Each returned store holds a connection of its own.
        if (!test::on_server())
            return std::make_unique<Database>(db_path());
        // Empty means that this test has neither seeded nor opened a store yet. Without the check
        // each call would make a new schema, and the tests that reopen a store would find it
        // empty.
        if (conninfo_.isEmpty())
            conninfo_ = test::fresh_server_schema();
        return Database::open_server(conninfo_);
    }
    // A store holding only an administrator with a placeholder hash: opening it costs no derivation.
    void seed_admin_only() { seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")}}); }

    QString conninfo_; // the server schema of this test
};

void TestAccounts::initTestCase()
{
    // Logging is configured at its first use, with the APPDATA of that moment.
    get_logger();
    // Asked for after get_logger(), so that the path is worked out from the same APPDATA that the
    // logger used. The check below fails the suite early if the two do not meet.
    log_file_ = QDir(logs_dir()).filePath(QLatin1String(LOG_FILE_NAME));
    QVERIFY(QFileInfo(log_file_).isFile());
}

// Gives each test its own folder and forgets the schema of the test before, so that nothing but
// the log and the server's credentials path is shared between tests.
void TestAccounts::init()
{
    static int n = 0;
    // The counter is static because it must go on rising over the whole run: with data-driven
    // tests init is called for each row, and each one needs a folder that does not exist yet.
    dir_ = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("accounts%1").arg(++n));
    QVERIFY(QDir().mkpath(dir_));
    // Without this the next unseeded server test would open the schema of the last one and find
    // its accounts there.
    conninfo_.clear();
    if (test::on_server()) {
        // Every server store of this run writes its credentials file to the same place.
        QFile::remove(credentials_path());
        // unwritable_credentials_file_keeps_the_account puts a folder at this path, which
        // QFile::remove does not take away. The check that follows makes sure that a file seen
        // later was written by the test itself.
        QDir(credentials_path()).removeRecursively();
        QVERIFY(!QFileInfo::exists(credentials_path()));
    }
}

// ---------------------------------------------------------------- password rule and generator

void TestAccounts::password_policy_data()
{
    // A separate column for "no password", because the QString column cannot hold a nullopt;
    // password_policy builds the optional from the two.
    QTest::addColumn<bool>("absent");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // empty: accepted

    QTest::newRow("no password") << true << QString() << LENGTH_MESSAGE;
    QTest::newRow("empty") << false << QString() << LENGTH_MESSAGE;
    QTest::newRow("seven letters and digits") << false << "abc1234" << LENGTH_MESSAGE;
    // Breaks the length rule and the letter rule at once, and so fixes which message wins.
    QTest::newRow("seven digits: length before letter") << false << "1234567" << LENGTH_MESSAGE;
    // Six letters of two UTF-8 bytes each and one digit make 13 bytes but 7 characters. A length
    // taken in bytes would accept it.
    QTest::newRow("seven Turkish characters, 13 bytes") << false << QStringLiteral("ğüşıöç1") << LENGTH_MESSAGE;
    // Each U+1D400 takes two UTF-16 units, so QString::size() is 6 * 2 + 1 = 13 while there are 7
    // characters. The rule has to count code points.
    QTest::newRow("seven characters outside the BMP, 13 UTF-16 units")
        << false << QStringLiteral("\U0001D400\U0001D400\U0001D400\U0001D400\U0001D400\U0001D400" "1") << LENGTH_MESSAGE;
    QTest::newRow("eight digits") << false << "12345678" << LETTER_MESSAGE;
    // Passes the length rule, so spaces count as characters and are not trimmed, and then fails
    // for want of a letter.
    QTest::newRow("eight spaces") << false << "        " << LETTER_MESSAGE;
    QTest::newRow("digits and punctuation") << false << "1234!@#$" << LETTER_MESSAGE;
    QTest::newRow("eight letters") << false << "abcdefgh" << DIGIT_MESSAGE;
    QTest::newRow("Turkish letters only") << false << QStringLiteral("Şifreğüİ") << DIGIT_MESSAGE;
    QTest::newRow("eight: letters and a digit") << false << "abcdefg1" << QString();
    QTest::newRow("Turkish letters and a digit") << false << QStringLiteral("ğüşıöçİ1") << QString();
    QTest::newRow("Greek letters and a digit") << false << QStringLiteral("αβγδεζη7") << QString();
    // Seven letters and a digit are exactly eight code points. Looked at one UTF-16 unit at a time
    // these letters are bare surrogates, which are no letters, so the letter rule has to join the
    // pairs as well.
    QTest::newRow("letters outside the BMP and a digit")
        << false << QStringLiteral("\U0001D400\U0001D400\U0001D400\U0001D400\U0001D400\U0001D400\U0001D400" "1")
        << QString();
    // Exactly eight characters with one letter and one digit; the remaining six show that other
    // characters are allowed and counted.
    QTest::newRow("spaces and punctuation allowed") << false << "a 1 !?.," << QString();
    QTest::newRow("no upper length") << false << QString(500, QLatin1Char('x')) + "9" << QString();
}

void TestAccounts::password_policy()
{
    QFETCH(bool, absent);
    QFETCH(QString, password);
    QFETCH(QString, message);
    // Only the absent row passes nullopt. The empty row passes an engaged optional with an empty
    // text, and both must end in the length message.
    const PolicyResult r = validate_password_policy(absent ? std::nullopt : std::optional<QString>(password));
    QCOMPARE(r.message, message);
    // An accepted password has an empty message and a refused one has some text, so the two
    // members can never contradict each other in these rows.
    QCOMPARE(r.accepted, message.isEmpty());
}

void TestAccounts::generated_password_shape_data()
{
    QTest::addColumn<int>("length"); // 0: the default
    QTest::addColumn<int>("expected");
    QTest::newRow("default") << 0 << 14;
    // Short passwords often lack a digit and must be drawn again.
    QTest::newRow("eight") << 8 << 8;
    QTest::newRow("forty") << 40 << 40;
}

// Draws 2000 passwords of each length and checks every character and the policy. The smallest row
// gives 2000 * 8 = 16000 characters for the count at the end.
void TestAccounts::generated_password_shape()
{
    QFETCH(int, length);
    QFETCH(int, expected);
    std::map<QChar, int> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString pw = length ? _generate_strong_password(length) : _generate_strong_password();
        QCOMPARE(int(pw.size()), expected);
        for (QChar ch : pw) {
            QVERIFY2(ALPHABET.contains(ch), qPrintable(pw));
            ++seen[ch];
        }
        // With 8 digits among 56 characters, an even draw of eight characters has no digit in
        // (6/7)^8, about 29 of 100 cases. A generator that did not check its own result would fail
        // here within a few rounds.
        QVERIFY2(validate_password_policy(pw).accepted, qPrintable(pw));
    }
    // Every one of the 56 characters turns up among 16000 and more draws.
    QCOMPARE(int(ALPHABET.size()), 56);
    // The alphabet check above shows that nothing else is drawn; this one shows that nothing is
    // left out.
    QCOMPARE(int(seen.size()), 56);
}

void TestAccounts::generated_password_is_uniform()
{
    // Among letters the policy's redraws favour none, so their counts must be even. A
    // byte taken modulo 56 would make the first 32 characters a quarter more likely.
    std::map<QChar, int> letters;
    // 20000 passwords of 14 characters are 280000 draws, of which 48 in 56 are letters: 240000 /
    // 48 = 5000 for each. Redrawing passwords without a digit lowers this a little, but equally
    // for each letter.
    for (int i = 0; i < 20000; ++i) {
        for (QChar ch : _generate_strong_password())
            if (ch.isLetter())
                ++letters[ch];
    }
    // Checked before the comparison: a letter that was never drawn has no entry in the map, so the
    // smallest count would not show it.
    QCOMPARE(int(letters.size()), 48);
    // Since 256 = 4 * 56 + 32, a plain modulo would give 32 characters five byte values and the
    // other 24 only four, a ratio of 1.25. Only 8 characters are digits, so both groups contain
    // letters and the limit of 1.2 would be passed.
    const auto [lo, hi] = std::minmax_element(letters.begin(), letters.end(),
                                              [](const auto &a, const auto &b) { return a.second < b.second; });
    // About 5000 each; 1.2 is far beyond five standard deviations of an even draw.
    QVERIFY2(hi->second < lo->second * 1.2,
             qPrintable(QStringLiteral("%1: %2, %3: %4").arg(lo->first).arg(lo->second).arg(hi->first).arg(hi->second)));
}

// ---------------------------------------------------------------- first administrator and credentials file

void TestAccounts::first_administrator()
{
    // The store is not seeded, so this opening meets an empty users table: it has to create the
    // account and write its password to the credentials file, the one place the test can read it
    // from.
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    const QString password = credentials_password(credentials_path());
    QCOMPARE(int(password.size()), 14);
    for (QChar ch : password)
        QVERIFY2(ALPHABET.contains(ch), qPrintable(password));

    QCOMPARE(accounts(db.connection()), QStringList{"zelvoran|admin"});
    const auto row = stored_user(db.connection(), QStringLiteral("zelvoran"));
    QVERIFY(row);
    // The temporary password is good for one purpose only: the account is marked so that it must
    // be changed.
    QCOMPARE(row->must_change, 1);
    QCOMPARE(row->failed, 0);
    QCOMPARE(row->locked_until, 0.0);
    QVERIFY(row->salt);
    QVERIFY2(LOWER_HEX_32.match(*row->salt).hasMatch(), qPrintable(*row->salt));
    // Ties the file to the table: the password read from the file and the salt read from the row
    // must give the stored hash. The salt goes in as its 16 decoded bytes, not as 32 characters of
    // text.
    QCOMPARE(row->hash, reference_pbkdf2(password, QByteArray::fromHex(row->salt->toLatin1())));

    QVERIFY(db.verify_user(QStringLiteral("zelvoran"), password));
    QVERIFY(db.needs_password_change(QStringLiteral("zelvoran")));
    QVERIFY(db.is_admin(QStringLiteral("zelvoran")));
}

void TestAccounts::credentials_file_bytes_and_mode()
{
    const std::unique_ptr<Database> store = open_store();
    const QString password = credentials_password(credentials_path());
    QVERIFY(!password.isEmpty());
    // The password is cut out of the file and put into the expected text, so everything around it
    // is compared byte for byte, line ends and spacing included.
    QCOMPARE(test::read_all(credentials_path()), expected_credentials(password.toUtf8()));

    // All six bits of group and others. The result of the mask must be empty, so one stray read
    // bit is enough to fail.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions perms = QFileInfo(credentials_path()).permissions();
    QCOMPARE(perms & others, QFileDevice::Permissions());
    QVERIFY(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
#ifndef Q_OS_WIN
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(credentials_path()).constData(), &st), 0);
    // The mask 07777 also keeps the set-id and sticky bits, so the mode has to be exactly 0600.
    // The Qt flags above cannot show those extra bits.
    QCOMPARE(int(st.st_mode & 07777), 0600);
#endif
}

// Reusing an existing file holds two traps, which this test sets together: old bytes left behind
// the new text, and old permissions kept on a file that now holds a password.
void TestAccounts::credentials_file_replaces_an_older_one()
{
    // A readable file from an earlier installation, longer than the new content.
    QVERIFY(test::write_all(credentials_path(), QByteArray("eski içerik\n").repeated(100)));
    // Mode 0644. Permissions given at creation have no effect on a file that already exists, so
    // the store must do more than ask for 0600 when it opens the path.
    QVERIFY(QFile::setPermissions(credentials_path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const std::unique_ptr<Database> store = open_store();
    const QString password = credentials_password(credentials_path());
    QVERIFY(!password.isEmpty());
    // The old text has 100 lines of 13 bytes, 1300 in all, so writing over it without cutting it
    // off would leave a tail and fail this comparison.
    QCOMPARE(test::read_all(credentials_path()), expected_credentials(password.toUtf8()));
#ifndef Q_OS_WIN
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(credentials_path()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
#endif
}

void TestAccounts::unwritable_credentials_file_keeps_the_account()
{
    QVERIFY(QDir().mkpath(credentials_path())); // a folder where the file should go
    // The log is shared by the whole run and may already hold this message, so only the increase
    // by one is checked.
    const qsizetype before = log_text().count(QStringLiteral("[ERROR] tarvik.database: İlk giriş bilgileri dosyaya yazılamadı: "));
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    // The account is there although its password could not be handed over: a failed write of the
    // file is logged and neither undoes the account nor stops the opening.
    QCOMPARE(accounts(db.connection()), QStringList{"zelvoran|admin"});
    QVERIFY(db.needs_password_change(QStringLiteral("zelvoran")));
    const QString log = log_text();
    QCOMPARE(log.count(QStringLiteral("[ERROR] tarvik.database: İlk giriş bilgileri dosyaya yazılamadı: ")), before + 1);
    // The message has to name a reason (".+" needs at least one character and stays within the
    // line) and end with the account's name; "\R" matches the line end on any platform.
    QVERIFY(log.contains(QRegularExpression(QStringLiteral("İlk giriş bilgileri dosyaya yazılamadı: .+ \\| kullanıcı=zelvoran\\R"))));
}

void TestAccounts::reopening_adds_no_account_and_no_file()
{
    // Opens the store and closes it at once, only to have the first account and its file made.
    open_store().reset();
    const QByteArray first = test::read_all(credentials_path());
    QVERIFY(!first.isEmpty());
    // The file is removed so that a second opening that wrote it again would be seen. A mere
    // comparison could not tell an untouched file from one rewritten with the same text.
    QVERIFY(QFile::remove(credentials_path()));
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    QCOMPARE(accounts(db.connection()), QStringList{"zelvoran|admin"});
    QVERIFY(!QFileInfo::exists(credentials_path()));
}

void TestAccounts::ensure_admin_data()
{
    // Accounts as "id|name|role" in the order written ("-": NULL role); with old_columns
    // the file has the users table of the first versions and the role is ignored.
    QTest::addColumn<bool>("old_columns");
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QStringList>("expected"); // "name|role" by id after opening

    // The rows fix the order of choice: an account with the exact role "admin" leaves all as it
    // is; failing that the exact name "zelvoran" is promoted; failing that the account with the
    // smallest id.
    QTest::newRow("an administrator exists") << false << QStringList{"1|ayse|admin", "2|zelvoran|viewer"}
                                             << QStringList{"ayse|admin", "zelvoran|viewer"};
    QTest::newRow("zelvoran becomes administrator")
        << false << QStringList{"1|ayse|editor", "2|zelvoran|viewer", "3|mert|user"}
        << QStringList{"ayse|editor", "zelvoran|admin", "mert|user"};
    // Id 3 is written second and its name sorts last, so choosing by order of insertion or by name
    // would both promote the wrong account.
    QTest::newRow("smallest id, not first written or first by name")
        << false << QStringList{"7|ali|editor", "3|veli|viewer"} << QStringList{"veli|admin", "ali|editor"};
    QTest::newRow("a name differing in case is not zelvoran")
        << false << QStringList{"5|Zelvoran|viewer", "2|bora|editor"} << QStringList{"bora|admin", "Zelvoran|viewer"};
    QTest::newRow("role in other case is no administrator")
        << false << QStringList{"1|ayse|Admin", "2|zelvoran|viewer"} << QStringList{"ayse|Admin", "zelvoran|admin"};
    QTest::newRow("NULL role") << false << QStringList{"4|ayse|-"} << QStringList{"ayse|admin"};
    // The missing role column has to be added while opening. The untouched account then shows the
    // default "viewer", and the choice of an administrator comes after that step.
    QTest::newRow("first versions' table") << true << QStringList{"1|ayse|", "2|zelvoran|"}
                                           << QStringList{"ayse|viewer", "zelvoran|admin"};
}

void TestAccounts::ensure_admin()
{
    QFETCH(bool, old_columns);
    QFETCH(QStringList, seed);
    QFETCH(QStringList, expected);
    if (old_columns) {
        TARVIK_FILE_ONLY("the users table of the first versions; a server is made with today's");
        sql::Connection c(db_path());
        c.exec("CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, "
               "username TEXT UNIQUE NOT NULL, password_hash TEXT NOT NULL)");
        for (const QString &s : seed) {
            const QStringList f = s.split(QLatin1Char('|'));
            // The table has no columns for salt or role, so the trailing empty field of the row
            // text is left unused here.
            sql::Statement stmt(c, "INSERT INTO users (id, username, password_hash) VALUES (?1, ?2, '00')");
            stmt.bind_all(std::int64_t(f[0].toLongLong()), f[1]);
            stmt.run();
        }
    } else {
        std::vector<SeedUser> users;
        for (const QString &s : seed) {
            const QStringList f = s.split(QLatin1Char('|'));
            // "-" becomes a NULL role, which is not the same as an empty one. The id is given
            // explicitly because the expected order and the choice of administrator depend on it.
            users.push_back({.name = f[1],
                             .role = f[2] == "-" ? std::nullopt : std::optional<QString>(f[2]),
                             .id = std::int64_t(f[0].toLongLong())});
        }
        // The column fetched above is also called seed and hides the member function, hence the
        // this->.
        this->seed(users);
    }
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    QCOMPARE(accounts(db.connection()), expected);
    // Promoting an account creates no password, so there is nothing to hand over and no file may
    // appear.
    QVERIFY(!QFileInfo::exists(credentials_path()));
}

// Opens the same store three times. Each inner block closes its store at the brace, so that the
// following opening runs the check for an administrator on data left without one.
void TestAccounts::demoted_administrator_is_restored_on_next_opening()
{
    {
        const std::unique_ptr<Database> store = open_store();
        Database &db = *store;
        QVERIFY(db.add_user(QStringLiteral("mert"), QStringLiteral("Parola123"), QStringLiteral("editor")));
        QVERIFY(db.add_user(QStringLiteral("ayla"), QStringLiteral("Parola456")));
        // The store keeps the last administrator; a file edited by hand (or by an older
        // version) may have none.
        db.connection().exec("UPDATE users SET role = 'viewer' WHERE username = 'zelvoran'");
        // The role was changed by plain SQL, which goes around the guard in set_user_role; by way
        // of the store's own methods this state cannot be reached in these tests.
        QCOMPARE(db.count_admins(), 0);
        QVERIFY(!db.admin_exists());
    }
    // Kept to show at the end that neither repair touched the file: the promoted accounts keep the
    // passwords they had.
    const QByteArray credentials = test::read_all(credentials_path());
    {
        const std::unique_ptr<Database> store = open_store();
        Database &db = *store;
        QCOMPARE(accounts(db.connection()), (QStringList{"zelvoran|admin", "mert|editor", "ayla|viewer"}));
        // Demoted once more it is no longer the last administrator and may go.
        db.connection().exec("UPDATE users SET role = 'viewer' WHERE username = 'zelvoran'");
        // Accepted because the role is "viewer" at this moment. It leaves no zelvoran for the next
        // opening, which then has to fall back on the smallest id.
        QVERIFY(db.delete_user(QStringLiteral("zelvoran")));
    }
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    // mert was added before ayla and has the smaller id, so he is the one promoted, from "editor".
    QCOMPARE(accounts(db.connection()), (QStringList{"mert|admin", "ayla|viewer"}));
    QCOMPARE(test::read_all(credentials_path()), credentials);
}

// ---------------------------------------------------------------- account operations

void TestAccounts::add_user_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("role");        // "<default>": the argument left out
    QTest::addColumn<bool>("must_change");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("stored_role");

    const QString pw = QStringLiteral("Parola123");
    QTest::newRow("defaults") << "ayse" << pw << "<default>" << false << true << "viewer";
    QTest::newRow("editor") << "ayse" << pw << "editor" << false << true << "editor";
    QTest::newRow("admin, must change") << "ayse" << pw << "admin" << true << true << "admin";
    QTest::newRow("user") << "ayse" << pw << "user" << false << true << "user";
    // An unknown role does not refuse the account but lowers it to "viewer", the role without
    // rights. set_user_role is stricter and refuses such a role.
    QTest::newRow("unknown role") << "ayse" << pw << "superuser" << false << true << "viewer";
    QTest::newRow("role in other case") << "ayse" << pw << "Admin" << false << true << "viewer";
    QTest::newRow("empty role") << "ayse" << pw << "" << false << true << "viewer";
    // Spaces around a name are stored as given, while a name of nothing but white space is refused
    // below. Whoever signs in must therefore type the same spaces.
    QTest::newRow("name kept with its spaces") << " ayse " << pw << "editor" << false << true << "editor";
    QTest::newRow("name differing only in case") << "Zelvoran" << pw << "viewer" << false << true << "viewer";
    QTest::newRow("Turkish name and password") << QStringLiteral("Çağrı") << QStringLiteral("Şifre2024ğ") << "viewer"
                                               << false << true << "viewer";
    QTest::newRow("existing name") << "zelvoran" << pw << "viewer" << false << false << "";
    QTest::newRow("empty name") << "" << pw << "viewer" << false << false << "";
    QTest::newRow("white space name") << " \t  " << pw << "viewer" << false << false << "";
    QTest::newRow("short password") << "ayse" << "Kisa12" << "viewer" << false << false << "";
    QTest::newRow("password without a digit") << "ayse" << QStringLiteral("Parolasız") << "viewer" << false << false << "";
    QTest::newRow("password without a letter") << "ayse" << "12345678" << "viewer" << false << false << "";
}

void TestAccounts::add_user()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, role);
    QFETCH(bool, must_change);
    QFETCH(bool, created);
    QFETCH(QString, stored_role);

    // The hash "ab" is a mark: no password gives it, so it is still there at the end only if the
    // refused second "zelvoran" did not write over the row.
    seed({{.name = QStringLiteral("zelvoran"), .role = QStringLiteral("admin"), .hash = QStringLiteral("ab")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    // The "<default>" row calls the form with two arguments, to test the defaults themselves and
    // not values repeated here.
    const bool result = role == "<default>" ? db.add_user(name, password) : db.add_user(name, password, role, must_change);
    QCOMPARE(result, created);
    auto &c = db.connection();
    // Counting all rows catches a refused call that still left an account behind, perhaps under
    // another spelling of the name.
    QCOMPARE(scalar(c, "SELECT count(*) FROM users"), created ? 2 : 1);
    QCOMPARE(stored_user(c, QStringLiteral("zelvoran"))->hash, QStringLiteral("ab")); // never overwritten
    if (!created)
        return;
    const auto row = stored_user(c, name);
    QVERIFY(row);
    QCOMPARE(row->role, stored_role);
    QCOMPARE(row->must_change, must_change ? 1 : 0);
    QCOMPARE(row->failed, 0);
    QCOMPARE(row->locked_until, 0.0);
    QVERIFY(row->salt && LOWER_HEX_32.match(*row->salt).hasMatch());
    // The password is hashed as typed; the row with Turkish letters would differ here if the store
    // used another encoding than UTF-8.
    QCOMPARE(row->hash, reference_pbkdf2(password, QByteArray::fromHex(row->salt->toLatin1())));
}

void TestAccounts::delete_user_keeps_the_last_administrator()
{
    seed({{.name = QStringLiteral("zelvoran"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse"), .role = QStringLiteral("viewer")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    // Three refusals for three reasons: the only administrator, an unknown name, and a name that
    // differs only in case. The list below shows that none of them removed a row.
    QVERIFY(!db.delete_user(QStringLiteral("zelvoran")));
    QVERIFY(!db.delete_user(QStringLiteral("nobody")));
    QVERIFY(!db.delete_user(QStringLiteral("AYSE")));
    QCOMPARE(accounts(db.connection()), (QStringList{"zelvoran|admin", "ayse|viewer"}));

    QVERIFY(db.set_user_role(QStringLiteral("ayse"), QStringLiteral("admin")));
    QVERIFY(db.delete_user(QStringLiteral("zelvoran"))); // one of two administrators
    QCOMPARE(db.count_admins(), 1);
    // The protection belongs to whoever is the last administrator and not to a certain name: ayse
    // could have been deleted as a viewer and now cannot be.
    QVERIFY(!db.delete_user(QStringLiteral("ayse")));
    QCOMPARE(accounts(db.connection()), QStringList{"ayse|admin"});
}

void TestAccounts::set_user_role_keeps_the_last_administrator_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("editor") << "editor" << false;
    QTest::newRow("viewer") << "viewer" << false;
    QTest::newRow("user") << "user" << false;
    // Giving the only administrator the same role again removes nothing, so it has to succeed. A
    // guard that refused every role change of the last administrator would fail this row.
    QTest::newRow("admin again") << "admin" << true;
}

void TestAccounts::set_user_role_keeps_the_last_administrator()
{
    QFETCH(QString, role);
    QFETCH(bool, accepted);
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse"), .role = QStringLiteral("viewer")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    QCOMPARE(db.set_user_role(QStringLiteral("patron"), role), accepted);
    // The same list for every row: the call was either refused or changed nothing.
    QCOMPARE(accounts(db.connection()), (QStringList{"patron|admin", "ayse|viewer"}));

    // With a second administrator the first may step down.
    QVERIFY(db.set_user_role(QStringLiteral("ayse"), QStringLiteral("admin")));
    // The very change refused above now succeeds, which shows that the refusal came from the count
    // of administrators and not from the role asked for.
    QVERIFY(db.set_user_role(QStringLiteral("patron"), role));
    QCOMPARE(accounts(db.connection()), (QStringList{"patron|" + role, "ayse|admin"}));
}

void TestAccounts::racing_connection_leaves_one_administrator_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("demote") << "demote";
    QTest::newRow("delete") << "delete";
}

// Another copy of the program demotes one of the two administrators while this one
// demotes or deletes the other. Whoever comes second must see the first one's change:
// a check made before waiting for the write lock would count two administrators and
// leave none.
void TestAccounts::racing_connection_leaves_one_administrator()
{
    QFETCH(QString, change);
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ikinci"), .role = QStringLiteral("admin")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    QCOMPARE(db.count_admins(), 2);

    // A second connection to the same data plays the other copy of the program.
    const std::unique_ptr<sql::Connection> other = sql::open(db.address());
    // Kept in an optional and built in place, so the transaction begins on this line and stays
    // open until the commit further down. The change made in it is not yet visible to the racer.
    std::optional<sql::Transaction> other_tx(std::in_place, *other); // the file's write lock at once
    other->exec("UPDATE users SET role = 'viewer' WHERE username = 'ikinci'");

    std::optional<bool> done;
    QString error;
    // The thread has db to itself until the join. Its exceptions are caught inside, since one that
    // left the lambda would end the whole program. No QVERIFY may stand before the join: its early
    // return would destroy a running thread.
    std::thread racer([&] {
        try {
            done = change == u"demote" ? db.set_user_role(QStringLiteral("patron"), QStringLiteral("editor"))
                                       : db.delete_user(QStringLiteral("patron"));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    // The racer is now waiting for the write lock (within its busy time-out).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // If the racer is slow and has not yet begun after the pause, it simply starts after this
    // commit and must give the same answer, so a loaded machine cannot make the test fail wrongly.
    other_tx->commit();
    // done and error are plain variables written by the thread; reading them is sound only after
    // the join.
    racer.join();

    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Asks for an engaged false: the call came back with a refusal. An empty optional would mean
    // that it threw, which the check above reports with its text.
    QCOMPARE(done, std::optional<bool>(false));
    QCOMPARE(accounts(db.connection()), (QStringList{"patron|admin", "ikinci|viewer"}));
    QCOMPARE(db.count_admins(), 1);
}

void TestAccounts::verify_user_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    const QString pw = QStringLiteral("Gizli şifre 42");
    QTest::newRow("right") << "ayse" << pw << true;
    // Differs from the right password only by "s" for "ş", so a comparison that folded Turkish
    // letters would be noticed.
    QTest::newRow("wrong") << "ayse" << "Gizli sifre 42" << false;
    // Neither password nor name is trimmed; the row "name with a space" tests the same for the
    // name.
    QTest::newRow("right with a trailing space") << "ayse" << pw + " " << false;
    QTest::newRow("empty password") << "ayse" << "" << false;
    QTest::newRow("name in other case") << "Ayse" << pw << false;
    QTest::newRow("name with a space") << "ayse " << pw << false;
    QTest::newRow("unknown name") << "nobody" << pw << false;
}

void TestAccounts::verify_user()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    // The salt begins with a zero byte. Code that treated it as a C string would use an empty salt
    // and get another hash than the reference.
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    seed({{.name = QStringLiteral("ayse"),
                           .role = QStringLiteral("admin"),
                           .hash = reference_pbkdf2(QStringLiteral("Gizli şifre 42"), salt),
                           .salt = QString::fromLatin1(salt.toHex())}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    QCOMPARE(db.verify_user(name, password), accepted);
}

void TestAccounts::legacy_account_is_converted_data()
{
    QTest::addColumn<bool>("null_salt");
    QTest::newRow("salt NULL") << true;
    QTest::newRow("salt empty") << false;
}

// An account without a salt carries a plain SHA-256. A successful sign-in replaces it with a
// salted PBKDF2 hash, the one moment at which the password is at hand; a failed one must leave the
// row alone.
void TestAccounts::legacy_account_is_converted()
{
    QFETCH(bool, null_salt);
    const QString pw = QStringLiteral("Eski şifre 7");
    const QString legacy = reference_sha256(pw);
    // The second case is an engaged optional with an empty text. The comparison of the stored salt
    // further down would fail if it had been written as NULL, so the two rows do test different
    // data.
    const std::optional<QString> salt = null_salt ? std::nullopt : std::optional<QString>(QString());
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse"), .role = QStringLiteral("editor"), .hash = legacy,
                           .salt = salt, .must_change = 1},
                          // the same password: only the account signing in may change
                          {.name = QStringLiteral("ali"), .hash = legacy, .salt = salt}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    auto &c = db.connection();
    // Any number other than 0 would do: it shows later that verify_user converts the hash without
    // resetting the counter, which is left to record_login_success.
    c.exec("UPDATE users SET failed_attempts = 3 WHERE username = 'ayse'");

    QVERIFY(!db.verify_user(QStringLiteral("ayse"), QStringLiteral("eski şifre 7")));
    // Had the store compared the given text with the column directly, a copy of the database would
    // be enough to sign in.
    QVERIFY(!db.verify_user(QStringLiteral("ayse"), legacy)); // the stored hash is no password
    QCOMPARE(stored_user(c, QStringLiteral("ayse"))->hash, legacy);
    QCOMPARE(stored_user(c, QStringLiteral("ayse"))->salt, salt);

    QVERIFY(db.verify_user(QStringLiteral("ayse"), pw));
    const auto row = stored_user(c, QStringLiteral("ayse"));
    QVERIFY(row->salt && LOWER_HEX_32.match(*row->salt).hasMatch());
    QCOMPARE(row->hash, reference_pbkdf2(pw, QByteArray::fromHex(row->salt->toLatin1())));
    // The conversion may write hash and salt only. The flag, the role and the count of failures
    // must come through unchanged.
    QCOMPARE(row->must_change, 1);
    QCOMPARE(row->role, QStringLiteral("editor"));
    QCOMPARE(row->failed, 3);

    // ali has the same old hash. An update that searched by hash and not by account would have
    // converted him too.
    const auto other = stored_user(c, QStringLiteral("ali"));
    QCOMPARE(other->hash, legacy);
    QCOMPARE(other->salt, salt);

    // Now through the salted form.
    QVERIFY(db.verify_user(QStringLiteral("ayse"), pw));
    // The row has a salt now, so this goes through PBKDF2; the check before it shows that the
    // converted hash still accepts the right password.
    QVERIFY(!db.verify_user(QStringLiteral("ayse"), QStringLiteral("Eski şifre 8")));
}

void TestAccounts::bad_hex_salt_never_verifies_data()
{
    // The hash is made with what a forgiving hex decoder (QByteArray::fromHex skips what
    // it does not know) would take from the salt, so only a refusal gives false.
    QTest::addColumn<QString>("salt");
    // Without the "zz" exactly 16 good bytes remain, so a decoder that skips unknown characters
    // would find a full salt and accept the password.
    QTest::newRow("letters outside hex") << "00112233445566778899zzaabbccddeeff";
    // 31 digits, so the last byte or the first is only half given.
    QTest::newRow("odd length") << "00112233445566778899aabbccddeef";
    // The length of 32 is right, so a check of the length alone lets this one through; the digits
    // themselves have to be tested.
    QTest::newRow("G in place of a digit") << "00112233445566778899aabbccddeeGG";
}

void TestAccounts::bad_hex_salt_never_verifies()
{
    QFETCH(QString, salt);
    const QString pw = QStringLiteral("Parola123");
    seed({{.name = QStringLiteral("ayse"),
                           .role = QStringLiteral("admin"),
                           .hash = reference_pbkdf2(pw, QByteArray::fromHex(salt.toLatin1())),
                           .salt = salt}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    QVERIFY(!db.verify_user(QStringLiteral("ayse"), pw));
    QVERIFY(!db.verify_user(QStringLiteral("ayse"), QStringLiteral("Parola124")));
    // An account whose salt cannot be decoded must not be taken for one without a salt and
    // converted either: the column stays as it was.
    QCOMPARE(stored_user(db.connection(), QStringLiteral("ayse"))->salt, salt);
}

void TestAccounts::change_password()
{
    seed_admin_only();
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    const QString ayse = QStringLiteral("ayse");
    // Created with the duty to change the password, so that the test can follow the flag through
    // refused and accepted changes.
    QVERIFY(db.add_user(ayse, QStringLiteral("Ilk1parola"), QStringLiteral("editor"), true));
    QVERIFY(db.needs_password_change(ayse));
    const QString hash = stored_user(db.connection(), ayse)->hash;

    // Each of the three calls has one fault: a wrong current password, a new one that breaks the
    // policy, an unknown account. None may touch the hash or clear the flag.
    QVERIFY(!db.change_password(ayse, QStringLiteral("Yanlis1parola"), QStringLiteral("Yeni2parola")));
    QVERIFY(!db.change_password(ayse, QStringLiteral("Ilk1parola"), QStringLiteral("kisa1")));
    QVERIFY(!db.change_password(QStringLiteral("nobody"), QStringLiteral("Ilk1parola"), QStringLiteral("Yeni2parola")));
    QCOMPARE(stored_user(db.connection(), ayse)->hash, hash);
    QVERIFY(db.needs_password_change(ayse));

    QVERIFY(db.change_password(ayse, QStringLiteral("Ilk1parola"), QStringLiteral("Yeni2parola")));
    // An accepted change by the account itself ends the duty to change; set_password_admin, by
    // contrast, sets it by default.
    QVERIFY(!db.needs_password_change(ayse));
    QVERIFY(db.verify_user(ayse, QStringLiteral("Yeni2parola")));
    QVERIFY(!db.verify_user(ayse, QStringLiteral("Ilk1parola")));
    QCOMPARE(db.get_user_role(ayse), QStringLiteral("editor"));

    // The same password again is no change and is refused; nothing is rewritten.
    const auto before = stored_user(db.connection(), ayse);
    QVERIFY(!db.change_password(ayse, QStringLiteral("Yeni2parola"), QStringLiteral("Yeni2parola")));
    // A rewrite with the same password would most likely draw another salt and so another hash.
    // Equal values show that the row was left alone, not merely that the password still works.
    QCOMPARE(stored_user(db.connection(), ayse)->salt, before->salt);
    QCOMPARE(stored_user(db.connection(), ayse)->hash, before->hash);
    QVERIFY(db.verify_user(ayse, QStringLiteral("Yeni2parola")));
}

void TestAccounts::credentials_file_goes_once_its_account_has_a_new_password()
{
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    const QString file = credentials_path();
    const QByteArray bytes = test::read_all(file);
    const QString temporary = credentials_password(file);
    QVERIFY(!temporary.isEmpty());
#ifndef Q_OS_WIN
    // A second name for the same bytes shows whether they were wiped before the unlink.
    const QString second_name = path(QStringLiteral("second_name.txt"));
    // A hard link: removing the file takes away one name only, and the bytes stay readable under
    // the other. It needs both paths on the same file system.
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(second_name).constData()), 0);
#endif

    // Another account's change, and a refused change of its own, leave the file.
    QVERIFY(db.add_user(QStringLiteral("ayse"), QStringLiteral("Ilk1parola"), QStringLiteral("editor")));
    QVERIFY(db.change_password(QStringLiteral("ayse"), QStringLiteral("Ilk1parola"), QStringLiteral("Yeni2parola")));
    // The current password is right but the new one is the same, so the change is refused and the
    // file still holds a password that works.
    QVERIFY(!db.change_password(QStringLiteral("zelvoran"), temporary, temporary));
    QVERIFY(!db.change_password(QStringLiteral("zelvoran"), QStringLiteral("Yanlis1parola"), QStringLiteral("Yeni2parola")));
    QCOMPARE(test::read_all(file), bytes);

    // The first accepted change of the very account the file is about; from here on its content is
    // useless and the file has to go.
    QVERIFY(db.change_password(QStringLiteral("zelvoran"), temporary, QStringLiteral("Kendi3parolam")));
    QVERIFY(!QFileInfo::exists(file));
#ifndef Q_OS_WIN
    const QByteArray left = test::read_all(second_name);
    // The size must not change: cutting the file to nothing would release its blocks with the old
    // bytes still in them, while this asks for zeros written over the text in place.
    QCOMPARE(left.size(), bytes.size());
    QCOMPARE(left, QByteArray(bytes.size(), '\0'));
#endif
    const QString log = log_text();
    QVERIFY2(log.contains(QStringLiteral("İlk giriş bilgileri dosyası silindi")), qPrintable(log));
    // Either form of the separators is accepted, so the check does not depend on how the path was
    // written to the log on each platform.
    QVERIFY(log.contains(QDir::toNativeSeparators(file)) || log.contains(file));
    QVERIFY(!log.contains(temporary));
    QVERIFY(!log.contains(QStringLiteral("Kendi3parolam")));
    QVERIFY(db.verify_user(QStringLiteral("zelvoran"), QStringLiteral("Kendi3parolam")));
}

void TestAccounts::set_password_admin_data()
{
    QTest::addColumn<int>("force"); // -1: the argument left out
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("default forces") << -1 << 0 << 1;
    QTest::newRow("forcing") << 1 << 0 << 1;
    // Starts with the flag set, since clearing it could not be seen on a row that has it at 0
    // already.
    QTest::newRow("not forcing clears") << 0 << 1 << 0;
}

void TestAccounts::set_password_admin()
{
    QFETCH(int, force);
    QFETCH(int, before);
    QFETCH(int, after);
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse"), .must_change = before}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    const QString ayse = QStringLiteral("ayse");
    // A password without a digit: the administrator's way is bound by the same policy. The row
    // must still hold its placeholder hash and its old flag afterwards.
    QVERIFY(!db.set_password_admin(ayse, QStringLiteral("yalnizharf"), force != 0));
    QVERIFY(!db.set_password_admin(QStringLiteral("nobody"), QStringLiteral("Yeni2parola")));
    QCOMPARE(stored_user(db.connection(), ayse)->hash, QStringLiteral("00"));
    QCOMPARE(stored_user(db.connection(), ayse)->must_change, before);

    const QString pw = QStringLiteral("Yeni2parola");
    // -1 calls the form without the third argument, so that the default itself is tested; 0 and 1
    // pass it on.
    QVERIFY(force < 0 ? db.set_password_admin(ayse, pw) : db.set_password_admin(ayse, pw, force != 0));
    const auto row = stored_user(db.connection(), ayse);
    QCOMPARE(row->must_change, after);
    QVERIFY(row->salt && LOWER_HEX_32.match(*row->salt).hasMatch());
    QCOMPARE(row->hash, reference_pbkdf2(pw, QByteArray::fromHex(row->salt->toLatin1())));
}

void TestAccounts::set_user_role_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("accepted");
    for (const char *r : {"admin", "editor", "viewer", "user"})
        QTest::newRow(r) << QString::fromLatin1(r) << true;
    // Roles are compared exactly and an unknown one is refused, with no fallback to "viewer" as in
    // add_user.
    QTest::newRow("Admin") << "Admin" << false;
    QTest::newRow("superuser") << "superuser" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("with a space") << "editor " << false;
}

void TestAccounts::set_user_role()
{
    QFETCH(QString, role);
    QFETCH(bool, accepted);
    // A second administrator, so that "patron" may be demoted.
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse"), .role = QStringLiteral("user")},
                          {.name = QStringLiteral("ikinci"), .role = QStringLiteral("admin")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    QCOMPARE(db.set_user_role(QStringLiteral("ayse"), role), accepted);
    // On refusal ayse keeps "user", so the expected text depends on the row; the two
    // administrators must not be touched by a change meant for her.
    QCOMPARE(accounts(db.connection()),
             (QStringList{"patron|admin", "ayse|" + (accepted ? role : "user"), "ikinci|admin"}));
    // update_user_role has to follow the same rules as set_user_role. "ikinci" remains an
    // administrator, so the guard of the last one does not interfere with the accepted rows.
    QCOMPARE(db.update_user_role(QStringLiteral("patron"), role), accepted);
    QCOMPARE(db.get_user_role(QStringLiteral("patron")), accepted ? role : QStringLiteral("admin"));
    // False even for the roles that are valid, and the count below shows that no account was
    // created for the unknown name.
    QVERIFY(!db.set_user_role(QStringLiteral("nobody"), role));
    QCOMPARE(scalar(db.connection(), "SELECT count(*) FROM users"), 3);
}

void TestAccounts::get_user_role_data()
{
    QTest::addColumn<QString>("stored"); // "<null>": NULL
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("editor") << "editor" << "ayse" << "editor";
    QTest::newRow("user") << "user" << "ayse" << "user";
    QTest::newRow("admin") << "admin" << "ayse" << "admin";
    // NULL, an empty role and an unknown account all read as "viewer", the role without rights, so
    // a gap in the data cannot raise anyone's rights.
    QTest::newRow("NULL") << "<null>" << "ayse" << "viewer";
    QTest::newRow("empty") << "" << "ayse" << "viewer";
    QTest::newRow("unknown name") << "editor" << "nobody" << "viewer";
    QTest::newRow("name in other case") << "editor" << "AYSE" << "viewer";
}

void TestAccounts::get_user_role()
{
    QFETCH(QString, stored);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse"),
                           .role = stored == "<null>" ? std::nullopt : std::optional<QString>(stored)}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    QCOMPARE(db.get_user_role(name), expected);
    // is_admin has to agree with get_user_role in every row, including those where the name is
    // unknown.
    QCOMPARE(db.is_admin(name), expected == "admin");
}

void TestAccounts::needs_password_change_data()
{
    QTest::addColumn<int>("stored"); // -1: NULL
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << 1 << "ayse" << true;
    QTest::newRow("0") << 0 << "ayse" << false;
    QTest::newRow("NULL") << -1 << "ayse" << false;
    // The flag is compared with 1 and not tested for being non-zero.
    QTest::newRow("2 is not exactly 1") << 2 << "ayse" << false;
    QTest::newRow("unknown name") << 1 << "nobody" << false;
}

void TestAccounts::needs_password_change()
{
    QFETCH(int, stored);
    QFETCH(QString, name);
    QFETCH(bool, expected);
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse"),
                           .must_change = stored < 0 ? std::nullopt : std::optional<std::int64_t>(stored)}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    QCOMPARE(db.needs_password_change(name), expected);
}

void TestAccounts::usernames_in_byte_order()
{
    // Written in an order that is neither alphabetical nor sorted by bytes, so that a missing
    // ORDER BY shows.
    seed({{.name = QStringLiteral("zeynep"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ömer")},
                          {.name = QStringLiteral("Ahmet"), .role = QStringLiteral("editor")},
                          {.name = QStringLiteral("ayşe")},
                          {.name = QStringLiteral("Çağrı"), .role = std::nullopt},
                          {.name = QStringLiteral("aysel"), .role = QStringLiteral("user")},
                          {.name = QStringLiteral("Zafer")},
                          {.name = QStringLiteral("ali")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    // Order of the UTF-8 bytes: upper-case ASCII, lower-case ASCII, then letters of two bytes.
    // "aysel" comes before "ayşe" because s is 0x73 and ş begins with 0xC5, and "zeynep" comes
    // before "Çağrı", which begins with 0xC3. A server's own collation could give another order.
    const QStringList expected = {"Ahmet", "Zafer", "ali", "aysel", QStringLiteral("ayşe"),
                                  "zeynep", QStringLiteral("Çağrı"), QStringLiteral("ömer")};
    QCOMPARE(db.list_usernames(), expected);
    QStringList pairs;
    // The same order as list_usernames. Here a NULL role is handed on as it is, shown as "-",
    // where get_user_role would say "viewer".
    for (const UserRoleRow &r : db.get_all_users())
        pairs << r.username + QLatin1Char('|') + r.role.value_or(QStringLiteral("-"));
    QCOMPARE(pairs, (QStringList{"Ahmet|editor", "Zafer|viewer", "ali|viewer", "aysel|user", QStringLiteral("ayşe|viewer"),
                                 "zeynep|admin", QStringLiteral("Çağrı|-"), QStringLiteral("ömer|viewer")}));
}

// ---------------------------------------------------------------- lock-out

void TestAccounts::lockout_state_machine()
{
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    double t = T0;
    // Captures t by reference: from here on, assigning to t moves the store's time, and the test
    // needs no waiting.
    db.set_clock([&t] { return t; });
    auto &c = db.connection();
    const QString ayse = QStringLiteral("ayse");

    for (int i = 0; i < 4; ++i)
        db.record_login_failure(ayse);
    // Four failures are only counted: no lock time is set and no audit row is written.
    QCOMPARE(db.is_locked_out(ayse), (LockStatus{false, 0}));
    QCOMPARE(stored_user(c, ayse)->failed, 4);
    QCOMPARE(stored_user(c, ayse)->locked_until, 0.0);
    QVERIFY(audit_rows(c).isEmpty());

    db.record_login_failure(ayse); // the fifth
    QCOMPARE(stored_user(c, ayse)->failed, 5);
    // The lock is stored as a point in time, the store's clock plus 300 seconds, and not as a
    // duration.
    QCOMPARE(stored_user(c, ayse)->locked_until, T0 + 300);
    QCOMPARE(audit_rows(c), QStringList{QStringLiteral("ayse|account_locked|5 hatalı deneme")});
    t = T0 + 0.25;
    // 300 - 0.25 leaves 299.75 seconds, reported as 299.
    QCOMPARE(db.is_locked_out(ayse), (LockStatus{true, 299}));
    QCOMPARE(db.is_locked_out(QStringLiteral("patron")), (LockStatus{false, 0}));

    // The end of the lock does not reset the count: the sixth failure locks again at once.
    t = T0 + 300;
    // The end itself is already outside the lock.
    QCOMPARE(db.is_locked_out(ayse), (LockStatus{false, 0}));
    QCOMPARE(stored_user(c, ayse)->failed, 5);
    db.record_login_failure(ayse);
    // Counted from the moment of the sixth failure: T0 + 300 + 300.
    QCOMPARE(stored_user(c, ayse)->locked_until, T0 + 600);
    QCOMPARE(db.is_locked_out(ayse), (LockStatus{true, 300}));

    t = T0 + 650.5;
    // The lock before ended at T0 + 600, so this seventh failure comes 50.5 seconds later and
    // starts a full new 300 seconds.
    db.record_login_failure(ayse);
    QCOMPARE(db.is_locked_out(ayse), (LockStatus{true, 300}));
    QCOMPARE(audit_rows(c), (QStringList{QStringLiteral("ayse|account_locked|5 hatalı deneme"),
                                         QStringLiteral("ayse|account_locked|6 hatalı deneme"),
                                         QStringLiteral("ayse|account_locked|7 hatalı deneme")}));

    // The one step here that brings the counter back to 0; time alone did not. The next lock needs
    // five failures again.
    db.record_login_success(ayse);
    QCOMPARE(stored_user(c, ayse)->failed, 0);
    QCOMPARE(stored_user(c, ayse)->locked_until, 0.0);
    QCOMPARE(db.is_locked_out(ayse), (LockStatus{false, 0}));
    // Counting starts over: four more failures lock nothing.
    for (int i = 0; i < 4; ++i)
        db.record_login_failure(ayse);
    QCOMPARE(db.is_locked_out(ayse), (LockStatus{false, 0}));
    // Still the three rows from before: failures below the limit leave no trace in the audit log.
    QCOMPARE(audit_rows(c).size(), 3);

    // Every change is committed: another connection sees it.
    const std::unique_ptr<sql::Connection> other = sql::open(db.address());
    // Read through a second connection, which cannot see what the first has not committed.
    QCOMPARE(stored_user(*other, ayse)->failed, 4);
    QCOMPARE(scalar(*other, "SELECT count(*) FROM audit_log"), 3);
}

void TestAccounts::remaining_seconds_are_truncated_data()
{
    QTest::addColumn<double>("elapsed"); // seconds since the lock began
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("remaining");
    QTest::newRow("0") << 0.0 << true << 300;
    QTest::newRow("0.25") << 0.25 << true << 299;
    QTest::newRow("1") << 1.0 << true << 299;
    QTest::newRow("1.5") << 1.5 << true << 298;
    QTest::newRow("299") << 299.0 << true << 1;
    // Half a second is left, but the whole seconds are 0 and the account counts as free. locked
    // and remaining therefore agree: a locked account has at least 1 second to show.
    QTest::newRow("299.5: less than a second left") << 299.5 << false << 0;
    QTest::newRow("300") << 300.0 << false << 0;
    QTest::newRow("a day later") << 86400.0 << false << 0;
}

void TestAccounts::remaining_seconds_are_truncated()
{
    QFETCH(double, elapsed);
    QFETCH(bool, locked);
    QFETCH(int, remaining);
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    // Without a WHERE, which is enough with one account. Writing the lock directly gives each row
    // a lock that began exactly at T0.
    sql::Statement lock(db.connection(), "UPDATE users SET failed_attempts = 5, locked_until = ?1");
    lock.bind(1, T0 + 300);
    lock.run();
    db.set_clock([elapsed] { return T0 + elapsed; });
    QCOMPARE(db.is_locked_out(QStringLiteral("patron")), (LockStatus{locked, remaining}));
}

void TestAccounts::verification_ignores_the_lock()
{
    const QByteArray salt(16, '\x01');
    seed({{.name = QStringLiteral("ayse"),
                           .role = QStringLiteral("admin"),
                           .hash = reference_pbkdf2(QStringLiteral("Parola123"), salt),
                           .salt = QString::fromLatin1(salt.toHex())}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    db.set_clock([] { return T0; });
    // 1700000100 is T0 + 100, so the account is locked while the clock stands at T0.
    db.connection().exec("UPDATE users SET failed_attempts = 7, locked_until = 1700000100");
    // verify_user answers only whether the password is right. The lock has effect only where
    // is_locked_out is asked as well.
    QVERIFY(db.verify_user(QStringLiteral("ayse"), QStringLiteral("Parola123")));
    QVERIFY(!db.verify_user(QStringLiteral("ayse"), QStringLiteral("Parola321")));
    const auto row = stored_user(db.connection(), QStringLiteral("ayse"));
    // Neither the right nor the wrong password moved the counter; that is the work of
    // record_login_failure and record_login_success.
    QCOMPARE(row->failed, 7);
    QCOMPARE(row->locked_until, T0 + 100);
    QCOMPARE(db.is_locked_out(QStringLiteral("ayse")), (LockStatus{true, 100}));
}

void TestAccounts::null_counters_count_as_zero()
{
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    db.set_clock([] { return T0; });
    auto &c = db.connection();
    // In SQL, NULL + 1 is NULL again. A plain increment would never reach five on such a row, and
    // the account could not be locked.
    c.exec("UPDATE users SET failed_attempts = NULL, locked_until = NULL");
    const QString patron = QStringLiteral("patron");
    QCOMPARE(db.is_locked_out(patron), (LockStatus{false, 0}));
    for (int i = 0; i < 4; ++i)
        db.record_login_failure(patron);
    QCOMPARE(stored_user(c, patron)->failed, 4);
    QCOMPARE(db.is_locked_out(patron), (LockStatus{false, 0}));
    db.record_login_failure(patron);
    QCOMPARE(db.is_locked_out(patron), (LockStatus{true, 300}));
}

void TestAccounts::unknown_names_never_lock()
{
    seed({{.name = QStringLiteral("zelvoran"), .role = QStringLiteral("admin")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    db.set_clock([] { return T0; });
    auto &c = db.connection();
    // An unknown name, and the real one in other case and with a trailing space. None of them may
    // count against the account "zelvoran".
    for (const QString &name : {QStringLiteral("nobody"), QStringLiteral("ZELVORAN"), QStringLiteral("zelvoran ")}) {
        // Six, one more than is needed to lock an existing account.
        for (int i = 0; i < 6; ++i)
            db.record_login_failure(name);
        QCOMPARE(db.is_locked_out(name), (LockStatus{false, 0}));
        db.record_login_success(name);
    }
    // A failure for an unknown name must not create a row either.
    QCOMPARE(accounts(c), QStringList{"zelvoran|admin"});
    QCOMPARE(stored_user(c, QStringLiteral("zelvoran"))->failed, 0);
    QCOMPARE(stored_user(c, QStringLiteral("zelvoran"))->locked_until, 0.0);
    QVERIFY(audit_rows(c).isEmpty());
    QCOMPARE(db.get_user_role(QStringLiteral("nobody")), QStringLiteral("viewer"));
    QVERIFY(!db.needs_password_change(QStringLiteral("nobody")));
}

void TestAccounts::success_resets_only_that_account()
{
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    db.set_clock([] { return T0; });
    auto &c = db.connection();
    // Locks both accounts, so that a reset without a condition on the name would free patron too
    // and fail at the end.
    c.exec("UPDATE users SET failed_attempts = 7, locked_until = 1700000100");
    db.record_login_success(QStringLiteral("ayse"));
    QCOMPARE(stored_user(c, QStringLiteral("ayse"))->failed, 0);
    QCOMPARE(stored_user(c, QStringLiteral("ayse"))->locked_until, 0.0);
    QCOMPARE(db.is_locked_out(QStringLiteral("ayse")), (LockStatus{false, 0}));
    QCOMPARE(stored_user(c, QStringLiteral("patron"))->failed, 7);
    QCOMPARE(db.is_locked_out(QStringLiteral("patron")), (LockStatus{true, 100}));
}

// ---------------------------------------------------------------- audit log

void TestAccounts::audit_rows_and_recent_audit()
{
    seed_admin_only();
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    // The user name may be absent and is then stored as NULL, while a detail left out becomes an
    // empty text: "<null>|login_failure|".
    db.log_event(std::nullopt, QStringLiteral("login_failure"));
    db.log_event(QStringLiteral("patron"), QStringLiteral("user_added"), QStringLiteral("ayşe (editor)"));
    db.log_event(QStringLiteral("patron"), QStringLiteral("password_changed"));
    QCOMPARE(audit_rows(db.connection()),
             (QStringList{"<null>|login_failure|", QStringLiteral("patron|user_added|ayşe (editor)"),
                          "patron|password_changed|"}));

    // The newest row comes first, the reverse of audit_rows; with the limit 2 the first event is
    // left out.
    const std::vector<AuditRow> recent = db.get_recent_audit(2);
    QCOMPARE(recent.size(), std::size_t(2));
    QCOMPARE(recent[0].action, QStringLiteral("password_changed"));
    QCOMPARE(recent[0].detail, QString(""));
    QCOMPARE(recent[1].action, QStringLiteral("user_added"));
    QCOMPARE(recent[1].username, QStringLiteral("patron"));
    for (const AuditRow &r : db.get_recent_audit()) {
        const QDateTime ts = QDateTime::fromString(r.ts, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The length is checked besides the format, so that each time has its 19 characters, such
        // as "2024-01-31 09:05:00", with leading zeros.
        QVERIFY2(ts.isValid() && r.ts.size() == 19, qPrintable(r.ts));
    }
    // With a limit of 3 the last entry is the oldest event, the one logged without a user.
    QVERIFY(!db.get_recent_audit(3).back().username.has_value());

    for (int i = 0; i < 205; ++i)
        db.log_event(QStringLiteral("patron"), QStringLiteral("product_deleted"), QStringLiteral("id=%1").arg(i));
    const std::vector<AuditRow> all = db.get_recent_audit();
    // The table has 3 + 205 = 208 rows and the default limit is 200: from id=204 down to id=5.
    QCOMPARE(all.size(), std::size_t(200));
    QCOMPARE(all.front().detail, QStringLiteral("id=204"));
    QCOMPARE(all.back().detail, QStringLiteral("id=5"));
}

void TestAccounts::unwritable_audit_log_never_fails_the_caller()
{
    seed({{.name = QStringLiteral("patron"), .role = QStringLiteral("admin")},
                          {.name = QStringLiteral("ayse")}});
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    db.set_clock([] { return T0; });
    auto &c = db.connection();
    // Makes each insert into audit_log fail with the given text, until drop() is called, while the
    // other tables stay writable.
    test::RefuseInserts refuse(c, QStringLiteral("audit_log"), QStringLiteral("kapalı"));
    const QString warning = QStringLiteral("[WARNING] tarvik.database: audit_log yazılamadı: kapalı");
    const qsizetype before = log_text().count(warning);

    for (int i = 0; i < 5; ++i)
        db.record_login_failure(QStringLiteral("ayse"));
    db.log_event(QStringLiteral("patron"), QStringLiteral("password_changed"));
    // Two attempts to write an audit row: the lock at the fifth failure and the event logged
    // directly. The first four failures write none.
    QCOMPARE(log_text().count(warning), before + 2);

    // The lock-out stands, committed, though its audit row could not be written.
    QCOMPARE(db.is_locked_out(QStringLiteral("ayse")), (LockStatus{true, 300}));
    // A fresh connection proves that the lock was committed although the audit insert failed: the
    // failed row did not take the account's change down with it.
    const std::unique_ptr<sql::Connection> other = sql::open(db.address());
    QCOMPARE(stored_user(*other, QStringLiteral("ayse"))->failed, 5);
    QCOMPARE(stored_user(*other, QStringLiteral("ayse"))->locked_until, T0 + 300);
    QCOMPARE(scalar(*other, "SELECT count(*) FROM audit_log"), 0);
    // A transaction left open after the failed insert would hold its lock and block the next
    // writer.
    QVERIFY(!c.in_transaction());

    refuse.drop();
    db.record_login_failure(QStringLiteral("ayse"));
    // Only the sixth failure appears: rows that could not be written are lost and are not made up
    // for later.
    QCOMPARE(audit_rows(c), QStringList{QStringLiteral("ayse|account_locked|6 hatalı deneme")});
}

void TestAccounts::no_password_reaches_log_or_audit()
{
    const QString log_before = log_text();
    const std::unique_ptr<Database> store = open_store();
    Database &db = *store;
    const QString temporary = credentials_password(credentials_path());
    QVERIFY(!temporary.isEmpty());
    // One password for each way in: the temporary one, one given at creation, one changed by the
    // user, one set by an administrator and one typed wrongly.
    const QStringList passwords = {temporary, QStringLiteral("Ayse1parola"), QStringLiteral("Ayse2parola"),
                                   QStringLiteral("Ayse3parola"), QStringLiteral("Yanlis9parola")};
    QVERIFY(db.change_password(QStringLiteral("zelvoran"), temporary, QStringLiteral("Zelvoran77x")));
    QVERIFY(db.add_user(QStringLiteral("ayse"), passwords[1], QStringLiteral("editor"), true));
    QVERIFY(db.change_password(QStringLiteral("ayse"), passwords[1], passwords[2]));
    QVERIFY(db.set_password_admin(QStringLiteral("ayse"), passwords[3]));
    QVERIFY(!db.verify_user(QStringLiteral("ayse"), passwords[4]));
    for (int i = 0; i < 5; ++i)
        db.record_login_failure(QStringLiteral("ayse"));

    const QString log = log_text();
    // Together with the check that the audit log is not empty this makes sure there is text to
    // search; otherwise the search below would pass without having looked at anything.
    QVERIFY(log.size() > log_before.size());
    // The log names the file that holds the temporary password, which is enough to find it, and
    // not the password.
    QVERIFY(log.contains(QStringLiteral("[WARNING] tarvik.database: İlk admin kullanıcısı oluşturuldu. Geçici şifre "
                                        "dosyaya yazıldı: ") + QDir::toNativeSeparators(credentials_path())));
    const QStringList audit = audit_rows(db.connection());
    QVERIFY(!audit.isEmpty());
    // Adds the password that zelvoran was changed to, and looks for each one in the whole log of
    // the run and in each audit row.
    for (const QString &pw : passwords + QStringList{QStringLiteral("Zelvoran77x")}) {
        QVERIFY2(!log.contains(pw), qPrintable(pw));
        for (const QString &row : audit)
            QVERIFY2(!row.contains(pw), qPrintable(row));
    }
}

void TestAccounts::roles_and_their_rights_data()
{
    using P = Permission;
    QTest::addColumn<QString>("role");
    QTest::addColumn<QList<int>>("allowed");
    // The full list of rights. A new right has to be added here and to the rows that should have
    // it, or the comparison below fails for the roles that get it.
    const QList<int> everything = {int(P::EditProducts), int(P::BookStock), int(P::AddCategories), int(P::DeleteProducts),
                                   int(P::ManageCategories), int(P::ManageUsers), int(P::ManageStore)};
    QTest::newRow("admin") << "admin" << everything;
    QTest::newRow("editor") << "editor" << QList<int>{int(P::EditProducts), int(P::BookStock), int(P::AddCategories)};
    QTest::newRow("viewer") << "viewer" << QList<int>{};
    QTest::newRow("an old file's user") << "user" << QList<int>{};
    // Role names are compared exactly: a look-alike is no admin.
    QTest::newRow("Admin, capitalised") << "Admin" << QList<int>{};
    QTest::newRow("no role") << "" << QList<int>{};
}

void TestAccounts::roles_and_their_rights()
{
    QFETCH(QString, role);
    QFETCH(QList<int>, allowed);
    // Compares both ways, so a right that is missing fails as much as one too many. The loop
    // counts from the first to the last enumerator: it relies on values without gaps, and a right
    // added after ManageStore would not be reached.
    for (int p = int(Permission::EditProducts); p <= int(Permission::ManageStore); ++p)
        QVERIFY2(role_may(role, Permission(p)) == allowed.contains(p), qPrintable(QStringLiteral("right %1").arg(p)));
}

// The class with Q_OBJECT stands in a .cpp file, so the code moc makes for it has to be included
// after it; without that the program would not link.
TARVIK_TEST_MAIN(TestAccounts)
#include "test_accounts.moc"

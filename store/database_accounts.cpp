// Accounts, password hashing, lock-out and the audit log.

#include "store/database.h"

#include "store/audit_text.h"
#include "store/console.h"
#include "store/credentials_file.h"

#include "base/logging.h"
#include "base/paths.h"
#include "store/own_transaction.h"
#include "store/sql.h"
#include "store/text_rules.h"
#include "store/write_savepoint.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarvik {
using store_detail::print_line;

namespace {

const Logger &log() { return get_logger(QStringLiteral("database")); }

// Temporary passwords are read off a file or a screen and typed by hand, often on a
// Turkish Q keyboard: no symbols (several sit on dead or AltGr keys there) and none of
// the look-alikes I l 1 O o 0.
constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz"
                             "ABCDEFGHJKLMNPQRSTUVWXYZ"
                             "23456789";
constexpr int kAlphabetSize = sizeof(kAlphabet) - 1;
static_assert(kAlphabetSize == 56);

QByteArray secure_random(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw Error(QStringLiteral("güvenli rastgele sayı üretilemedi"));
    return bytes;
}

// Hex texts of equal length compared without an early exit, so the time taken tells
// nothing about how much of a hash matched.
bool equal_in_constant_time(const QString &a, const QString &b)
{
    const QByteArray x = a.toLatin1();
    const QByteArray y = b.toLatin1();
    if (x.size() != y.size())
        return false;
    return CRYPTO_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

std::optional<QByteArray> decode_hex(const QString &text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

// A salt of the right shape for the derivation that stands in for a missing account.
const QByteArray &dummy_salt()
{
    static const QByteArray salt(SALT_BYTES, '\x5a');
    return salt;
}

// Wipes and deletes the first administrator's credentials file of the store at `db_file`
// once `username`, the account it names, has a password of its own.
void remove_initial_credentials(const QString &db_file, const QString &username)
{
    const QString path = credentials_file(db_file);
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadWrite))
        return;
    // Only the file that names this account: another user's change leaves it alone.
    const QString owner_line = QStringLiteral("Kullanıcı adı : ") + username;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.contains(owner_line))
        return;
    // Overwritten before the unlink, so the temporary password is not left in the freed
    // blocks for anyone who reads the disk.
    const qint64 size = file.size();
    file.seek(0);
    bool wiped = file.write(QByteArray(size, '\0')) == size && file.flush();
#ifdef Q_OS_UNIX
    // Without this the zeros may still sit in the page cache when the unlink drops them.
    wiped = wiped && ::fsync(file.handle()) == 0;
#endif
    file.close();
    if (!wiped || !file.remove()) {
        log().error("İlk giriş bilgileri dosyası silinemedi: %s | %s", path, file.errorString());
        return;
    }
    log().info("İlk giriş bilgileri dosyası silindi (şifre değiştirildi): %s | kullanıcı=%s", path, username);
}

} // namespace

QString credentials_file(const QString &db_file)
{
    const QString beside = db_file.isEmpty() ? database_path() : db_file;
    return QFileInfo(beside).absoluteDir().filePath(QLatin1String(CREDENTIALS_FILE_NAME));
}

// ---------------------------------------------------------------- password rule

PolicyResult validate_password_policy(const std::optional<QString> &password)
{
    // Characters, not UTF-16 units: a letter outside the BMP counts once.
    if (!password || password->toUcs4().size() < MIN_PASSWORD_LENGTH)
        return {false, QStringLiteral("Şifre en az %1 karakter olmalıdır.").arg(MIN_PASSWORD_LENGTH)};
    const QList<uint> chars = password->toUcs4();
    const bool has_letter = std::any_of(chars.begin(), chars.end(), [](uint c) { return QChar::isLetter(c); });
    if (!has_letter)
        return {false, QStringLiteral("Şifre en az bir harf içermelidir.")};
    const bool has_digit = std::any_of(chars.begin(), chars.end(), [](uint c) { return QChar::isDigit(c); });
    if (!has_digit)
        return {false, QStringLiteral("Şifre en az bir rakam içermelidir.")};
    return {true, QString()};
}

QString _generate_strong_password(int length)
{
    // Shorter passwords never pass the rule, and drawing until one does would not end.
    length = std::max(length, MIN_PASSWORD_LENGTH);
    // Bytes at or above the largest multiple of the alphabet's size are thrown away so
    // that every character of the alphabet is equally likely.
    constexpr int limit = 256 - (256 % kAlphabetSize);
    for (;;) {
        QString password;
        password.reserve(length);
        while (password.size() < length) {
            for (char byte : secure_random(length * 2)) {
                const int value = static_cast<unsigned char>(byte);
                if (value >= limit)
                    continue;
                password.append(QLatin1Char(kAlphabet[value % kAlphabetSize]));
                if (password.size() == length)
                    break;
            }
        }
        if (validate_password_policy(password).accepted)
            return password;
    }
}

// ---------------------------------------------------------------- hashing

QByteArray Database::_generate_salt() { return secure_random(SALT_BYTES); }

QString Database::_pbkdf2_hash(const QString &password, const QByteArray &salt)
{
    const QByteArray utf8 = password.toUtf8();
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), PBKDF2_ITER, EVP_sha256(), int(sizeof out), out) != 1)
        throw Error(QStringLiteral("PBKDF2 hesaplanamadı"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

QString Database::_legacy_sha256(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(utf8.constData(), size_t(utf8.size()), out, &size, EVP_sha256(), nullptr) != 1)
        throw Error(QStringLiteral("SHA-256 hesaplanamadı"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(size)).toHex());
}

// ---------------------------------------------------------------- clock

void Database::set_clock(Clock clock) { clock_ = std::move(clock); }

double Database::now()
{
    if (clock_)
        return clock_();
    if (is_server()) {
        // The start of the current transaction, or of this statement outside one.
        sql::Statement stmt(connection(), "SELECT extract(epoch FROM now())::double precision");
        if (stmt.step())
            return stmt.real(0);
    }
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QString Database::timestamp_text()
{
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    if (!is_server())
        return QDateTime::currentDateTime().toString(format);
    const auto msecs = static_cast<qint64>(std::floor(now() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime().toString(format);
}

// ---------------------------------------------------------------- first administrator

void Database::_add_default_user()
{
    sql::Connection &c = connection();
    const auto has_accounts = [&c] {
        sql::Statement stmt(c, "SELECT 1 FROM users LIMIT 1");
        return stmt.step();
    };
    if (has_accounts())
        return;

    const QString username = QLatin1String(DEFAULT_ADMIN_USERNAME);
    const QString password = _generate_strong_password(14);
    const QByteArray salt = _generate_salt();
    const QString hash = _pbkdf2_hash(password, salt);
    {
        // A second copy of the program may be creating the first account right now.
        sql::Transaction tx(c);
        _lock_users_for_admin_rule();
        if (has_accounts())
            return;
        sql::Statement insert(c, "INSERT INTO users (username, password_hash, password_salt, must_change_pw, role) "
                                 "VALUES (?1, ?2, ?3, 1, 'admin')");
        insert.bind_all(username, hash, QString::fromLatin1(salt.toHex()));
        insert.run();
        tx.commit();
    }
    _write_initial_credentials(username, password);
}

void Database::_write_initial_credentials(const QString &username, const QString &password)
{
    const QString path = QDir::toNativeSeparators(credentials_file(db_file_));
    const QStringList lines = {
        QStringLiteral("Tarvik - İlk Giriş Bilgileri"),
        QString(32, QLatin1Char('=')),
        QStringLiteral("Kullanıcı adı : ") + username,
        QStringLiteral("Geçici şifre  : ") + password,
        QString(),
        QStringLiteral("ÖNEMLİ: İlk girişten sonra şifrenizi değiştirmeniz istenecektir."),
        QStringLiteral("Güvenlik için bu dosyayı not aldıktan sonra silin."),
    };
    QByteArray content;
    for (const QString &line : lines)
        content += line.toUtf8() + "\r\n";

    // The file holds a password: only its owner may read it, from the moment it exists.
    constexpr QFileDevice::Permissions owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate, owner_only);
    if (opened)
        file.setPermissions(owner_only); // an older file keeps its bits when merely opened
    if (!opened || file.write(content) != content.size() || !file.flush()) {
        log().error("İlk giriş bilgileri dosyaya yazılamadı: %s | kullanıcı=%s", file.errorString(), username);
        return;
    }
    file.close();
    log().warning("İlk admin kullanıcısı oluşturuldu. Geçici şifre dosyaya yazıldı: %s", path);
}

void Database::_ensure_admin_user()
{
    try {
        sql::Connection &c = connection();
        if (count_admins() > 0)
            return;
        sql::Transaction tx(c);
        _lock_users_for_admin_rule();
        if (count_admins() > 0)
            return;
        sql::Statement named(c, "UPDATE users SET role = 'admin' WHERE username = ?1");
        named.bind(1, QLatin1String(DEFAULT_ADMIN_USERNAME));
        named.run();
        if (c.changes() == 0)
            c.exec("UPDATE users SET role = 'admin' WHERE id = (SELECT MIN(id) FROM users)");
        tx.commit();
    } catch (const std::exception &e) {
        print_line(QStringLiteral("[ensure_admin] Hata: %1").arg(QString::fromUtf8(e.what())));
    }
}

// ---------------------------------------------------------------- accounts

std::optional<UserRow> Database::_get_user_row(const QString &username)
{
    sql::Statement stmt(connection(), "SELECT id, username, password_hash, password_salt, must_change_pw, role "
                                      "FROM users WHERE username = ?1");
    stmt.bind(1, username);
    if (!stmt.step())
        return std::nullopt;
    return UserRow{stmt.int64(0),          stmt.text(1),           stmt.text(2),
                   stmt.optional_text(3), stmt.optional_int64(4), stmt.optional_text(5)};
}

namespace {

struct HashedPassword {
    QString hash;
    QString salt_hex;
};

// Made before any write lock is taken: the derivation takes a noticeable time.
HashedPassword hash_password(const QString &password)
{
    const QByteArray salt = Database::_generate_salt();
    return {Database::_pbkdf2_hash(password, salt), QString::fromLatin1(salt.toHex())};
}

// False when the account is gone.
bool write_password(sql::Connection &c, std::int64_t user_id, const HashedPassword &password,
                    std::optional<int> must_change)
{
    sql::Statement stmt(c, "UPDATE users SET password_hash = ?1, password_salt = ?2, "
                           "must_change_pw = COALESCE(?3, must_change_pw) WHERE id = ?4");
    stmt.bind_all(password.hash, password.salt_hex);
    stmt.bind(3, must_change ? std::optional<std::int64_t>(*must_change) : std::nullopt);
    stmt.bind(4, user_id);
    stmt.run();
    return c.changes() > 0;
}

} // namespace

void Database::_store_password(std::int64_t user_id, const QString &password, std::optional<int> must_change)
{
    write_password(connection(), user_id, hash_password(password), must_change);
}

bool Database::add_user(const QString &username, const QString &password, const QString &role, bool must_change,
                        const QString &by)
{
    // A name the text rule refuses would be cut or fail on the server's index.
    if (username.trimmed().isEmpty() || text_fault(username, TextKind::Key) != TextFault::None)
        return false;
    if (!validate_password_policy(password).accepted)
        return false;
    const QString stored_role = VALID_ROLES.contains(role) ? role : QStringLiteral("viewer");
    const QByteArray salt = _generate_salt();
    const QString hash = _pbkdf2_hash(password, salt);
    sql::Connection &c = connection();
    store_detail::OwnTransaction tx(c);
    try {
        store_detail::WriteSavepoint savepoint(c);
        sql::Statement stmt(c, "INSERT INTO users (username, password_hash, password_salt, must_change_pw, role) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)");
        stmt.bind_all(username, hash, QString::fromLatin1(salt.toHex()), must_change ? 1 : 0, stored_role);
        stmt.run();
        savepoint.release();
    } catch (const sql::DatabaseError &e) {
        if (e.is_constraint())
            return false;
        throw;
    }
    audit::write(*this, by, audit::user_added(username, stored_role));
    tx.commit();
    return true;
}

bool Database::delete_user(const QString &username, const QString &by)
{
    sql::Connection &c = connection();
    // The role check and the delete must see the same accounts, or two copies of the
    // program could each delete one of the last two administrators.
    sql::Transaction tx(c);
    _lock_users_for_admin_rule();
    if (get_user_role(username) == QLatin1String("admin") && count_admins() <= 1)
        return false;
    sql::Statement stmt(c, "DELETE FROM users WHERE username = ?1");
    stmt.bind(1, username);
    stmt.run();
    if (c.changes() == 0)
        return false;
    audit::write(*this, by, audit::user_deleted(username));
    tx.commit();
    return true;
}

bool Database::verify_user(const QString &username, const QString &password)
{
    const std::optional<UserRow> row = _get_user_row(username);
    if (!row) {
        // Same cost as a wrong password, so timing does not reveal which names exist.
        _pbkdf2_hash(password, dummy_salt());
        return false;
    }
    if (row->password_salt && !row->password_salt->isEmpty()) {
        const std::optional<QByteArray> salt = decode_hex(*row->password_salt);
        if (!salt)
            return false;
        return equal_in_constant_time(_pbkdf2_hash(password, *salt), row->password_hash);
    }
    if (!equal_in_constant_time(_legacy_sha256(password), row->password_hash))
        return false;
    // An account from an older version: store its password in the salted form now.
    _store_password(row->id, password, std::nullopt);
    return true;
}

LockStatus Database::is_locked_out(const QString &username)
{
    std::lock_guard guard(_lock);
    sql::Statement stmt(connection(), "SELECT locked_until FROM users WHERE username = ?1");
    stmt.bind(1, username);
    if (!stmt.step() || stmt.is_null(0))
        return {};
    const double until = stmt.real(0);
    if (until == 0)
        return {};
    const auto remaining = static_cast<std::int64_t>(std::trunc(until - now()));
    if (remaining > 0)
        return {true, remaining};
    return {};
}

void Database::record_login_failure(const QString &username)
{
    std::lock_guard guard(_lock);
    sql::Connection &c = connection();
    sql::Transaction tx(c);
    sql::Statement bump(c, "UPDATE users SET failed_attempts = COALESCE(failed_attempts, 0) + 1 "
                           "WHERE username = ?1 RETURNING failed_attempts");
    bump.bind(1, username);
    if (!bump.step())
        return; // no such account: nothing to count
    const std::int64_t attempts = bump.int64(0);
    bump.run();
    if (attempts >= MAX_FAILED_ATTEMPTS) {
        sql::Statement lock(c, "UPDATE users SET locked_until = ?1 WHERE username = ?2");
        lock.bind_all(now() + LOCKOUT_SECONDS, username);
        lock.run();
        log_event(username, QStringLiteral("account_locked"), QStringLiteral("%1 hatalı deneme").arg(attempts));
    }
    tx.commit();
}

void Database::record_login_success(const QString &username)
{
    std::lock_guard guard(_lock);
    sql::Statement stmt(connection(), "UPDATE users SET failed_attempts = 0, locked_until = 0 WHERE username = ?1");
    stmt.bind(1, username);
    stmt.run();
}

void Database::log_event(const std::optional<QString> &username, const QString &action, const QString &detail)
{
    std::lock_guard guard(_lock);
    try {
        // One statement: atomic on its own, and inside a caller's transaction a failure
        // undoes only this row.
        sql::Connection &c = connection();
        const QString ts = timestamp_text();
        store_detail::WriteSavepoint savepoint(c);
        sql::Statement stmt(c, "INSERT INTO audit_log (ts, username, action, detail) VALUES (?1, ?2, ?3, ?4)");
        stmt.bind_all(ts, username, action, detail);
        stmt.run();
        savepoint.release();
    } catch (const std::exception &e) {
        log().warning("audit_log yazılamadı: %s", e);
    }
}

std::vector<AuditRow> Database::get_recent_audit(int limit)
{
    std::lock_guard guard(_lock);
    sql::Statement stmt(connection(), "SELECT ts, username, action, detail FROM audit_log ORDER BY id DESC LIMIT ?1");
    stmt.bind(1, limit);
    std::vector<AuditRow> rows;
    while (stmt.step())
        rows.push_back({stmt.text(0), stmt.optional_text(1), stmt.text(2), stmt.optional_text(3)});
    return rows;
}

bool Database::needs_password_change(const QString &username)
{
    const std::optional<UserRow> row = _get_user_row(username);
    return row && row->must_change_pw == 1;
}

bool Database::change_password(const QString &username, const QString &old_password, const QString &new_password)
{
    // Keeping the old password is no change: a temporary password handed out by an
    // administrator, or written to the credentials file, must not stay in use.
    if (new_password == old_password)
        return false;
    if (!verify_user(username, old_password))
        return false;
    if (!validate_password_policy(new_password).accepted)
        return false;
    const HashedPassword hashed = hash_password(new_password);
    {
        sql::Connection &c = connection();
        store_detail::OwnTransaction tx(c);
        const std::optional<UserRow> row = _get_user_row(username);
        if (!row || !write_password(c, row->id, hashed, 0))
            return false;
        audit::write(*this, username, audit::password_changed(username));
        tx.commit();
    }
    remove_initial_credentials(db_file_, username);
    return true;
}


bool Database::set_password_admin(const QString &username, const QString &new_password, bool force_change,
                                  const QString &by)
{
    if (!validate_password_policy(new_password).accepted)
        return false;
    const HashedPassword hashed = hash_password(new_password);
    sql::Connection &c = connection();
    store_detail::OwnTransaction tx(c);
    const std::optional<UserRow> row = _get_user_row(username);
    if (!row || !write_password(c, row->id, hashed, force_change ? 1 : 0))
        return false;
    audit::write(*this, by, audit::password_reset(username));
    tx.commit();
    return true;
}

bool Database::reset_password_from_command_line(const QString &username, const QString &new_password,
                                                const QString &system_account)
{
    if (!validate_password_policy(new_password).accepted)
        return false;
    const HashedPassword hashed = hash_password(new_password);
    sql::Connection &c = connection();
    sql::Transaction tx(c);
    const std::optional<UserRow> row = _get_user_row(username);
    if (!row || !write_password(c, row->id, hashed, 1))
        return false;
    record_login_success(username); // lifts the lock-out
    // Nobody is signed in: the row names the system account instead.
    audit::write(*this, QString(), audit::password_reset_from_command_line(username, system_account));
    tx.commit();
    return true;
}

QString Database::get_user_role(const QString &username)
{
    const std::optional<UserRow> row = _get_user_row(username);
    if (!row || !row->role || row->role->isEmpty())
        return QStringLiteral("viewer");
    return *row->role;
}

bool Database::set_user_role(const QString &username, const QString &role, const QString &by)
{
    if (!VALID_ROLES.contains(role))
        return false;
    sql::Connection &c = connection();
    // Under the write lock, as for deleting: two copies of the program demoting the last
    // two administrators at once must leave one of them.
    sql::Transaction tx(c);
    _lock_users_for_admin_rule();
    const QString old_role = get_user_role(username);
    if (role != QLatin1String("admin") && old_role == QLatin1String("admin") && count_admins() <= 1)
        return false;
    sql::Statement stmt(c, "UPDATE users SET role = ?1 WHERE username = ?2");
    stmt.bind_all(role, username);
    stmt.run();
    if (c.changes() == 0)
        return false;
    if (old_role != role)
        audit::write(*this, by, audit::role_changed(username, old_role, role));
    tx.commit();
    return true;
}

int Database::count_admins()
{
    sql::Statement stmt(connection(), "SELECT COUNT(*) FROM users WHERE role = 'admin'");
    return stmt.step() ? int(stmt.int64(0)) : 0;
}

QStringList Database::list_usernames()
{
    sql::Statement stmt(connection(), "SELECT username FROM users ORDER BY username");
    QStringList names;
    while (stmt.step())
        names << stmt.text(0);
    return names;
}

std::vector<UserRoleRow> Database::get_all_users()
{
    sql::Statement stmt(connection(), "SELECT username, role FROM users ORDER BY username");
    std::vector<UserRoleRow> rows;
    while (stmt.step())
        rows.push_back({stmt.text(0), stmt.optional_text(1)});
    return rows;
}

} // namespace tarvik
